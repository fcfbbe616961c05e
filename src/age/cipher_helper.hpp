#pragma once

// A second thread for work that splits in two and needs the cipher on both sides, such as
// opening several independent payload chunks. It keeps a cipher context of its own (one
// context must not be used by two threads at once) and lives as long as its owner, so that
// each piece of work costs a hand-over rather than a thread start.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "age/crypto.hpp"

namespace lockmere::age {

class CipherHelper {
 public:
  // Runs with the context to use and which part it is: 0 on the calling thread, 1 on the
  // helper.
  using Task = std::function<void(ChaChaPoly& aead, std::size_t part)>;

  // A helper with a copy of `aead`; empty when the context cannot be copied or no thread can
  // be started, and the caller then does all the work itself.
  static std::unique_ptr<CipherHelper> start(const ChaChaPoly& aead);

  CipherHelper(const CipherHelper&) = delete;
  CipherHelper& operator=(const CipherHelper&) = delete;
  // Stops the thread and waits for it.
  ~CipherHelper();

  // Runs part 1 of `task` on the helper and part 0 here with `own`, and returns once both
  // are done, so that `task` may use anything of the caller's.
  void run_both(ChaChaPoly& own, const Task& task);

 private:
  explicit CipherHelper(ChaChaPoly aead) : aead_(std::move(aead)) {}
  void serve();

  ChaChaPoly aead_;  // used only on the helper thread
  std::mutex mutex_;
  std::condition_variable changed_;
  const Task* task_ = nullptr;  // guarded by mutex_: the work handed over, until it is done
  bool stopping_ = false;       // guarded by mutex_
  // A plain thread and a flag rather than std::jthread and its stop token: with GCC 12's
  // library on targets without futexes (mingw-w64), removing a stop callback waits on a
  // semaphore whose wake-up can be lost, and the helper then never ends.
  std::thread thread_;
};

}  // namespace lockmere::age
