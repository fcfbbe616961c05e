#include "desktop/desktop_app_handle.hpp"

#include "app/config.hpp"
#include "desktop/bridge_protocol.hpp"

namespace lockmere::desktop {

void DesktopAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  // Serialising here keeps the main thread's share of a burst of events small.
  to_page_(event_script(event, payload));
}

Window* DesktopAppHandle::find_window(std::string_view label) const {
  return label == config::kMainWindowLabel ? main_window_ : nullptr;
}

}  // namespace lockmere::desktop
