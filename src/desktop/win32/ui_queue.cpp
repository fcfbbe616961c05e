#include "desktop/win32/ui_queue.hpp"

#include <utility>

namespace lockmere::desktop::win32 {

void UiQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (window_ == nullptr) return;
  const bool was_empty = tasks_.empty();
  tasks_.push_back(std::move(task));
  // One message wakes the window for the whole batch.
  if (was_empty) PostMessageW(window_, kRunQueued, 0, 0);
}

void UiQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
}

}  // namespace lockmere::desktop::win32
