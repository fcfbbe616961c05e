#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/stop_requests.hpp"

namespace lockmere::platform {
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

void call_on_stop_requests(std::function<void()> on_stop) {
  const sigset_t signals = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread([on_stop = std::move(on_stop), signals] {
      while (true) {
        int signal_number = 0;
        if (::sigwait(&signals, &signal_number) != 0) continue;
        if (!on_stop) {
          end_by_signal(signal_number);
          continue;
        }
        on_stop();
      }
    }).detach();
  } catch (...) {
    // Without the waiting thread the signals keep their default action.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

}  // namespace lockmere::platform
