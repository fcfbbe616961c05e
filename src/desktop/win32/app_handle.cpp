/*
 * Delivers events to the page through the window's task queue and resolves the one window label it
 * knows.
 */
#include "desktop/win32/app_handle.hpp"

#include "desktop/bridge_protocol.hpp"

namespace lockmere::desktop::win32 {

void Win32AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  // The task carries its own copy of run_script_.
  window_.queue().post([run = run_script_, script = event_script(event, payload)] { run(script); });
}

Window* Win32AppHandle::find_window(std::string_view label) const {
  return label == "main" ? &window_ : nullptr;
}

}  // namespace lockmere::desktop::win32
