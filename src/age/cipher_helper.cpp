/*
 * Hands one half of a task to a long-lived thread while the caller does the other half. run_both
 * publishes a pointer in task_, works on part 0, then waits until serve has cleared the pointer.
 * Both directions share mutex_ and changed_, and task_ has room for one task, so calls to run_both
 * must not overlap.
 */
#include "age/cipher_helper.hpp"

#include <system_error>

namespace lockmere::age {

std::unique_ptr<CipherHelper> CipherHelper::start(const ChaChaPoly& aead) {
  auto copy = aead.copy();
  if (!copy) return nullptr;
  // On the heap before the thread starts, so the raw pointer the thread captures stays valid when
  // the unique_ptr moves.
  std::unique_ptr<CipherHelper> helper(new CipherHelper(std::move(*copy)));
  try {
    helper->thread_ = std::thread([raw = helper.get()] { raw->serve(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return helper;
}

CipherHelper::~CipherHelper() {
  // Not joinable when start failed to launch the thread; join would then throw.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CipherHelper::run_both(ChaChaPoly& own, const Task& task) {
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
  }
  changed_.notify_all();
  task(own, 0);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return task_ == nullptr; });
}

void CipherHelper::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || task_ != nullptr; });
    if (stopping_) return;
    // The caller waits for this task to be done, so it outlives this call.
    const Task* task = task_;
    lock.unlock();
    (*task)(aead_, 1);
    lock.lock();
    task_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace lockmere::age
