#pragma once

// Stopping a long operation from another thread. The operation registers itself for as long
// as it runs and looks at its token between chunks and entries; whoever wants it stopped
// (the page's Cancel, a signal to the headless driver, the window closing) sets the token.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace lockmere {

class CancelToken {
 public:
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  void request() { requested_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> requested_{false};
};

// The operations that can be cancelled (encrypting, decrypting, verifying) while they run.
class RunningOperations {
 public:
  // How long stop_for_exit waits for cancelled operations to remove their partial output.
  // A cancel is noticed within one chunk, so this is only reached when the disk hangs.
  static constexpr std::chrono::seconds kExitCleanupWait{4};

  // Held by an operation for as long as it runs; its end is what wait_until_idle waits for,
  // so it must outlive the operation's cleanup.
  class Registration {
   public:
    Registration(RunningOperations& owner, std::shared_ptr<CancelToken> token)
        : owner_(&owner), token_(std::move(token)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { owner_->finish(token_); }

    const CancelToken& token() const { return *token_; }

   private:
    RunningOperations* owner_;
    std::shared_ptr<CancelToken> token_;
  };

  // Registers an operation. Once the program is closing, it starts out cancelled.
  Registration start();

  // Asks every running operation to stop; later operations run normally.
  void cancel_running();

  // Asks every running operation to stop, and every operation started from now on.
  void cancel_all_from_now_on();

  // Waits until no operation runs, at most `limit`; true when none does.
  bool wait_until_idle(std::chrono::milliseconds limit);

  // The program is about to end (its window was closed): stops every running operation and
  // every one started from now on, and waits a bounded time (kExitCleanupWait) for their
  // cleanup, so no partial output is left behind. True when all ended in time.
  bool stop_for_exit();

 private:
  void finish(const std::shared_ptr<CancelToken>& token);

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<CancelToken>> running_;
  bool closing_ = false;
};

}  // namespace lockmere
