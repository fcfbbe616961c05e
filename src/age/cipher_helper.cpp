#include "age/cipher_helper.hpp"

#include <system_error>

namespace lockmere::age {

std::unique_ptr<CipherHelper> CipherHelper::start(const ChaChaPoly& aead) {
  auto copy = aead.copy();
  if (!copy) return nullptr;
  std::unique_ptr<CipherHelper> helper(new CipherHelper(std::move(*copy)));
  try {
    helper->thread_ =
        std::jthread([raw = helper.get()](std::stop_token stop) { raw->serve(stop); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return helper;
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

void CipherHelper::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!changed_.wait(lock, stop, [this] { return task_ != nullptr; })) return;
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
