#include "stop_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace lockmere::cmd {
namespace {

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// The default action of the signal, as if it had never been blocked.
void end_by_signal(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

}  // namespace

void cancel_operations_on_stop_signals(std::shared_ptr<const AppHandle> app, bool cancellable) {
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread([app = std::move(app), cancellable, signals] {
      while (true) {
        int signal_number = 0;
        if (::sigwait(&signals, &signal_number) != 0) continue;
        if (!cancellable) {
          end_by_signal(signal_number);
          continue;
        }
        app->operations().cancel_all_from_now_on();
      }
    }).detach();
  } catch (...) {
    // Without the waiting thread the signals keep their default action.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

}  // namespace lockmere::cmd
