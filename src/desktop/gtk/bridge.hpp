#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "app/app_handle.hpp"
#include "desktop/bridge_protocol.hpp"
#include "desktop/opened_paths.hpp"

namespace lockmere::desktop {

// Connects the page's bridge object to the command table and the shell's own facilities.
// Install before the page loads; the bridge lives as long as the process.
struct BridgeSetup {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::shared_ptr<const AppHandle> app;
  OpenedPaths* opened = nullptr;  // lives as long as the process
  bool automation = false;        // the window is driven by WebDriver (test builds only)
};

void install_bridge(WebKitUserContentManager* content, BridgeSetup setup);

}  // namespace lockmere::desktop
