#pragma once

// The running application as the commands see it on Windows. Safe to use from any thread:
// events are turned into script on the calling thread and handed to the page on the
// window's thread, in the order each thread sent them.

#include <functional>
#include <string>

#include "app/app_handle.hpp"
#include "desktop/win32/main_window.hpp"

namespace lockmere::desktop::win32 {

class Win32AppHandle final : public AppHandle {
 public:
  // `run_script` runs on the window's thread. The window lives until the process ends.
  Win32AppHandle(MainWindow& window, std::function<void(const std::string&)> run_script)
      : window_(window), run_script_(std::move(run_script)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override;
  Window* find_window(std::string_view label) const override;

 private:
  MainWindow& window_;
  std::function<void(const std::string&)> run_script_;
};

}  // namespace lockmere::desktop::win32
