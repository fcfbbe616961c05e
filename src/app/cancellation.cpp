/*
 * Tracks running operations as shared tokens in a list under one mutex: start adds a token, the
 * end of its Registration removes it through finish, and waiters sleep until the list is empty.
 * Cancelling only sets flags, so an operation ends when it next looks at its token.
 */
#include "app/cancellation.hpp"

#include <algorithm>

namespace lockmere {

RunningOperations::Registration RunningOperations::start() {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard lock(mutex_);
  // Read under the lock that guards setting closing_, so an operation starting during shutdown is
  // either already listed and cancelled there, or cancelled here.
  if (closing_) token->request();
  running_.push_back(token);
  return Registration(*this, std::move(token));
}

void RunningOperations::cancel_running() {
  std::lock_guard lock(mutex_);
  for (const auto& token : running_) token->request();
}

void RunningOperations::cancel_all_from_now_on() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (const auto& token : running_) token->request();
}

bool RunningOperations::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return running_.empty(); });
}

bool RunningOperations::stop_for_exit() {
  cancel_all_from_now_on();
  return wait_until_idle(kExitCleanupWait);
}

void RunningOperations::finish(const std::shared_ptr<CancelToken>& token) {
  std::lock_guard lock(mutex_);
  std::erase(running_, token);
  if (running_.empty()) idle_.notify_all();
}

}  // namespace lockmere
