#include "desktop/desktop_app_handle.hpp"

#include <string>
#include <utility>

#include "app/config.hpp"
#include "desktop/bridge_protocol.hpp"
#include "desktop/main_thread.hpp"

namespace lockmere::desktop {

void run_page_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DesktopAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  // Serialising here keeps the main thread's share of a burst of events small.
  run_on_main_thread(
      [view = view_, script = event_script(event, payload)] { run_page_script(view, script); });
}

Window* DesktopAppHandle::find_window(std::string_view label) const {
  return label == config::kMainWindowLabel ? main_window_ : nullptr;
}

}  // namespace lockmere::desktop
