#pragma once

// Connects the page's bridge object to the command table and the shell's own facilities,
// over the web view's messages. Window's thread only, except where said.

#include <functional>
#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "desktop/bridge_protocol.hpp"
#include "desktop/opened_paths.hpp"
#include "desktop/win32/main_window.hpp"

namespace lockmere::desktop::win32 {

struct PageBridgeSetup {
  MainWindow* window = nullptr;
  std::shared_ptr<const AppHandle> app;
  OpenedPaths* opened = nullptr;  // lives as long as the process
  // Posts a text to the page; the window's thread only.
  std::function<void(const std::string&)> post_to_page;
};

class PageBridge {
 public:
  explicit PageBridge(PageBridgeSetup setup) : setup_(std::move(setup)) {}

  // One message from the web view; `text` may hold a password and is wiped.
  void handle(std::string& text, const std::string& source);

 private:
  using Settle = std::function<void(Result<nlohmann::ordered_json>)>;
  void run_dialog(OpenDialogRequest& call, const Settle& settle);
  void run_dialog(SaveDialogRequest& call, const Settle& settle);
  void remember_folder(const nlohmann::json& answer);

  PageBridgeSetup setup_;
  std::string last_folder_;  // the window's thread only
};

}  // namespace lockmere::desktop::win32
