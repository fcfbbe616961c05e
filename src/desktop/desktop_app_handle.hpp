#pragma once

#include <functional>
#include <string>

#include "app/app_handle.hpp"

namespace lockmere::desktop {

// Hands a script to the page of the main window. Called from any thread; the shell runs
// the script on the thread that owns the web view, in the order each thread handed them.
using PageScriptSink = std::function<void(std::string script)>;

// The running application as the commands see it, whichever shell shows the page. Safe
// to use from any thread: events are serialised on the calling thread, so the shell's
// main thread only delivers the finished script.
//
// The window lives until the process ends (closing the window ends it at once), so a
// plain pointer to it stays valid for every copy of this handle.
class DesktopAppHandle final : public AppHandle {
 public:
  DesktopAppHandle(PageScriptSink to_page, Window* main_window)
      : to_page_(std::move(to_page)), main_window_(main_window) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override;
  Window* find_window(std::string_view label) const override;

 private:
  PageScriptSink to_page_;
  Window* main_window_;
};

}  // namespace lockmere::desktop
