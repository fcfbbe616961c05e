#pragma once

#include <webkit2/webkit2.h>

#include "app/app_handle.hpp"

namespace lockmere::desktop {

// The running application as the commands see it. Safe to use from any thread: events
// are serialised on the calling thread and handed to the page on the main thread, in
// the order each thread sent them.
//
// The window and the view live until the process ends (closing the window ends it at
// once), so plain pointers to them stay valid for every copy of this handle.
class DesktopAppHandle final : public AppHandle {
 public:
  DesktopAppHandle(WebKitWebView* view, Window* main_window)
      : view_(view), main_window_(main_window) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override;
  Window* find_window(std::string_view label) const override;

 private:
  WebKitWebView* view_;
  Window* main_window_;
};

// Evaluates a script in the page without waiting for it. Main thread only.
void run_page_script(WebKitWebView* view, const std::string& script);

}  // namespace lockmere::desktop
