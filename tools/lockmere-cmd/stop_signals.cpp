/*
 * Turns stop requests into operation cancels, for cancellable commands only.
 */
#include "stop_signals.hpp"

#include "platform/stop_requests.hpp"

namespace lockmere::cmd {

void cancel_operations_on_stop_signals(std::shared_ptr<const AppHandle> app, bool cancellable) {
  if (!cancellable) {
    platform::call_on_stop_requests(nullptr);
    return;
  }
  // The lambda co-owns the app, so a late request still finds it alive.
  platform::call_on_stop_requests(
      [app = std::move(app)] { app->operations().cancel_all_from_now_on(); });
}

}  // namespace lockmere::cmd
