#pragma once

// The web view inside the main window: created through the loader, confined to the
// application's own origin, fed from the embedded page files, and joined to the bridge.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>
#include <wrl/client.h>

#include "common/result.hpp"

#include "WebView2.h"
#include "desktop/win32/main_window.hpp"
#include "desktop/win32/webview2_loader.hpp"

namespace lockmere::desktop::win32 {

struct WebViewSetup {
  std::wstring user_data_folder;  // the web view's profile: local storage, caches
  bool developer_build = false;   // dev tools, context menu and browser keys stay on
  std::wstring bridge_script;     // injected into the app's page before its own scripts
                                  // (with the drop forwarding)
  // A message posted by the page: its text (which the handler wipes) and its document.
  std::function<void(std::string& text, const std::string& source)> on_message;
  // Files and folders dropped on the page, with their full paths, or why they are unknown.
  std::function<void(Result<std::vector<std::string>> paths)> on_drop;
  // A new page has started loading (it has no listeners yet).
  std::function<void()> on_page_loading;
  // The web view could not be made; the text says why.
  std::function<void(const std::string& reason)> on_failure;
};

class WebView {
 public:
  // Starts creating the view in `window`; the window reveals itself once the page has
  // loaded. Both must outlive this object.
  WebView(MainWindow& window, const WebView2Loader& loader, WebViewSetup setup);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The window's thread only; dropped silently until the view exists.
  void post_to_page(const std::string& text);
  void run_script(const std::string& script);

 private:
  HRESULT on_environment(HRESULT status, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT status, ICoreWebView2Controller* controller);
  void configure_settings();
  void confine_to_app_origin();
  void serve_page_files();
  void join_bridge();
  void fail(const std::string& what, HRESULT status);

  MainWindow& window_;
  WebViewSetup setup_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
};

}  // namespace lockmere::desktop::win32
