/*
 * Creates the web view in a chain of asynchronous steps and joins it to the application. The
 * constructor asks for the environment, on_environment asks for the controller, and on_controller
 * takes the view from it, configures it and registers the handlers; the first navigation starts
 * last, from a callback in join_bridge. After that the handlers carry the traffic: requests are
 * answered from the embedded files and posted texts go to the callbacks in setup_, while
 * post_to_page and run_script work in the other direction. The callbacks capture this object, so
 * it must stay at its address while they can still run.
 */
#include "desktop/win32/web_view.hpp"

#include <shlwapi.h>

#include <utility>

#include "desktop/content_policy.hpp"
#include "desktop/embedded_files.hpp"
#include "desktop/win32/com_callback.hpp"
#include "desktop/win32/dropped_files.hpp"
#include "desktop/win32/resource_response.hpp"
#include "desktop/win32/system_theme.hpp"
#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Takes a string the web view allocated, freeing it. Texts that may hold a password are
// wiped before they are freed.
std::string take_text(LPWSTR text, bool secret = false) {
  if (text == nullptr) return {};
  std::string utf8 = platform::to_utf8(text);
  // This has to come before the free, while the memory is still ours. SecureZeroMemory is not
  // optimised away, as a plain memset just before a free may be.
  if (secret) SecureZeroMemory(text, wcslen(text) * sizeof(wchar_t));
  CoTaskMemFree(text);
  return utf8;
}

// ComPtr::As needs __uuidof, which does not link here: ask by the SDK's IID constant.
template <typename Wanted, typename Have>
bool query(const ComPtr<Have>& from, const IID& iid, ComPtr<Wanted>& to) {
  // ReleaseAndGetAddressOf first drops whatever `to` held, so nothing leaks. On success
  // QueryInterface returns a counted reference, which `to` then owns.
  return SUCCEEDED(from->QueryInterface(iid, reinterpret_cast<void**>(to.ReleaseAndGetAddressOf())));
}

std::wstring app_filter() { return platform::to_wide(std::string(kAppOrigin) + "/*"); }

// The first number is alpha, where 255 is opaque; red, green and blue follow.
COREWEBVIEW2_COLOR page_background(bool dark) {
  return dark ? COREWEBVIEW2_COLOR{255, 0x11, 0x16, 0x1c} : COREWEBVIEW2_COLOR{255, 0xf4, 0xf6, 0xf8};
}

}  // namespace

// window_ and setup_ are filled before the request because the callbacks use both. A failed status
// here means that the work could not even be started; the outcome of a started request arrives
// later in on_environment.
WebView::WebView(MainWindow& window, const WebView2Loader& loader, WebViewSetup setup)
    : window_(window), setup_(std::move(setup)) {
  auto done = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT status, ICoreWebView2Environment* environment) {
        return on_environment(status, environment);
      });
  const HRESULT status = loader.create_environment(setup_.user_data_folder, done.Get());
  if (FAILED(status)) fail("The web view could not be started", status);
}

void WebView::fail(const std::string& what, HRESULT status) {
  // Calling an empty std::function throws, so a missing handler is skipped. The cast keeps the
  // bits of the HRESULT: E_NOINTERFACE goes on as 0x80004002.
  if (setup_.on_failure)
    setup_.on_failure(what + ": " + platform::win32_error_text(static_cast<unsigned long>(status)));
}

HRESULT WebView::on_environment(HRESULT status, ICoreWebView2Environment* environment) {
  if (FAILED(status) || environment == nullptr) {
    fail("The web view could not be started", status);
    // The failure has already been reported through fail, so the callback itself counts as
    // handled.
    return S_OK;
  }
  // The argument is only lent for the call; the ComPtr adds a reference of its own. The
  // environment is needed again in serve_page_files, which makes each response with it.
  environment_ = environment;
  auto done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT result, ICoreWebView2Controller* controller) {
        return on_controller(result, controller);
      });
  const HRESULT started = environment_->CreateCoreWebView2Controller(window_.handle(), done.Get());
  if (FAILED(started)) fail("The web view could not be created", started);
  return S_OK;
}

HRESULT WebView::on_controller(HRESULT status, ICoreWebView2Controller* controller) {
  if (FAILED(status) || controller == nullptr) {
    fail("The web view could not be created", status);
    return S_OK;
  }
  controller_ = controller;
  controller_->get_CoreWebView2(&view_);
  if (view_ == nullptr) {
    // The test is on the pointer, so there is no status to report and E_NOINTERFACE supplies the
    // text.
    fail("The web view could not be created", E_NOINTERFACE);
    return S_OK;
  }
  // The page's own background until it paints, so nothing white flashes.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (query(controller_, IID_ICoreWebView2Controller2, controller2))
    controller2->put_DefaultBackgroundColor(page_background(system_prefers_dark()));

  // The controller does not follow its parent window by itself. Size changes are passed on as new
  // bounds; moves are announced so that the web view can place its popups, such as drop-down
  // lists, correctly.
  window_.on_bounds_changed([this](RECT bounds) { controller_->put_Bounds(bounds); });
  window_.on_moved([this] { controller_->NotifyParentWindowPositionChanged(); });
  // The handler above covers later changes only, so the present size is set once by hand.
  controller_->put_Bounds(window_.client_bounds());
  controller_->put_IsVisible(TRUE);

  // The order matters: join_bridge comes last because it leads to the first navigation. By then
  // the settings, the origin check and the file handler must be in place, or the start page would
  // be requested with nothing to answer it.
  configure_settings();
  confine_to_app_origin();
  serve_page_files();
  join_bridge();
  return S_OK;
}

void WebView::configure_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(&settings))) return;
  const BOOL developer = setup_.developer_build ? TRUE : FALSE;
  // The bridge depends on these two: without scripts it could not run, and without web messages
  // WebMessageReceived would not be raised.
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);  // the page asks yes/no questions
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);  // the page handles zoom keys itself
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_AreDevToolsEnabled(developer);
  settings->put_AreDefaultContextMenusEnabled(developer);
  // Newer runtimes offer more settings; older ones simply lack them.
  ComPtr<ICoreWebView2Settings3> settings3;
  // These are keys such as F5 to reload or Ctrl+P to print, which outside a developer build would
  // act on the page as if it were in a browser.
  if (query(settings, IID_ICoreWebView2Settings3, settings3)) settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
  ComPtr<ICoreWebView2Settings4> settings4;
  if (query(settings, IID_ICoreWebView2Settings4, settings4)) {
    // Passwords typed into the page are never offered to the browser's stores.
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
    settings4->put_IsGeneralAutofillEnabled(FALSE);
  }
  ComPtr<ICoreWebView2Settings5> settings5;
  if (query(settings, IID_ICoreWebView2Settings5, settings5)) settings5->put_IsPinchZoomEnabled(FALSE);
  ComPtr<ICoreWebView2Settings6> settings6;
  if (query(settings, IID_ICoreWebView2Settings6, settings6)) settings6->put_IsSwipeNavigationEnabled(FALSE);
}

void WebView::confine_to_app_origin() {
  // Each registration overwrites the token. No handler is removed one by one, so the values are
  // not kept.
  EventRegistrationToken token{};
  // Only the application's own origin is ever shown, in the page and in any frame:
  // addresses leave only through the commands that open the browser.
  auto refuse_others = [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    if (!is_app_origin(take_text(uri))) args->put_Cancel(TRUE);
    return S_OK;
  };
  view_->add_NavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this, refuse_others](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
            // The check runs first and its verdict is read back from the arguments, so
            // on_page_loading is called only for a navigation that goes ahead. A refused one
            // leaves the current page and its listeners in place.
            refuse_others(sender, args);
            BOOL cancelled = FALSE;
            args->get_Cancel(&cancelled);
            if (!cancelled && setup_.on_page_loading) setup_.on_page_loading();
            return S_OK;
          })
          .Get(),
      &token);
  // Frames get the same check but do not call on_page_loading, because the page around them stays
  // loaded.
  view_->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler, refuse_others)
          .Get(),
      &token);
  // No second window, ever.
  view_->add_NewWindowRequested(
      make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled without a window supplied, the request ends with nothing opened; left
            // unhandled, the web view would open a popup of its own.
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Camera, microphone, location, notifications, clipboard reading...: none of them.
  view_->add_PermissionRequested(
      make_callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            // With the answer given here, the web view does not ask the user.
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
}

void WebView::serve_page_files() {
  // WebResourceRequested is raised only for addresses that match a filter, so the handler below
  // depends on this line. The context covers documents, scripts, images and fetches alike.
  view_->AddWebResourceRequestedFilter(app_filter().c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(
      make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (FAILED(args->get_Request(&request))) return S_OK;
            LPWSTR uri = nullptr;
            LPWSTR method = nullptr;
            request->get_Uri(&uri);
            request->get_Method(&method);
            const ResourceResponse answer =
                respond_to_request(embedded_page_files(), take_text(uri), take_text(method));
            ComPtr<IStream> body;
            // SHCreateMemStream copies the bytes, so the stream does not depend on `answer`.
            // Attach takes over the reference it returns; an assignment would add a second one and
            // leak the stream.
            body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                          static_cast<UINT>(answer.body.size())));
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (SUCCEEDED(environment_->CreateWebResourceResponse(
                    body.Get(), answer.status, platform::to_wide(answer.reason).c_str(),
                    platform::to_wide(answer.headers).c_str(), &response)))
              args->put_Response(response.Get());
            return S_OK;
          })
          .Get(),
      &token);
}

void WebView::join_bridge() {
  EventRegistrationToken token{};
  // Messages of the top document only: frames post to events of their own, which the
  // shell never listens to.
  view_->add_WebMessageReceived(
      make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            args->get_Source(&source);
            LPWSTR posted = nullptr;
            if (FAILED(args->TryGetWebMessageAsString(&posted))) {
              // This path returns before take_text could free the source.
              CoTaskMemFree(source);
              return S_OK;  // not a text: not from the bridge
            }
            // Each posted text is treated as secret, since nothing at this point tells which ones
            // hold a password.
            std::string text = take_text(posted, /*secret=*/true);
            const std::string from = take_text(source);
            // A drop carries its files as objects beside the message, whose paths only the
            // shell can read.
            if (text == kDropMessage) {
              // A drop from another origin is swallowed. Other texts go on together with their
              // source, so the handler knows which document sent them.
              if (is_app_origin(from)) setup_.on_drop(dropped_paths(args));
              return S_OK;
            }
            // `text` is passed as a modifiable reference, which lets the handler wipe this very
            // string and not a copy.
            setup_.on_message(text, from);
            return S_OK;
          })
          .Get(),
      &token);
  view_->add_NavigationCompleted(
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            // The arguments are not looked at, so a failed load reveals the window too. Later
            // navigations call this again.
            window_.reveal();
            return S_OK;
          })
          .Get(),
      &token);

  // The bridge object exists before the page's own scripts run; the page is loaded once
  // the script is in place.
  view_->AddScriptToExecuteOnDocumentCreated(
      setup_.bridge_script.c_str(),
      make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this](HRESULT status, LPCWSTR) {
            // Without the bridge the page could not talk to the shell, so it is not loaded at all.
            if (FAILED(status)) {
              fail("The page's bridge could not be installed", status);
              return S_OK;
            }
            window_.start_reveal_timer();
            view_->Navigate(platform::to_wide(std::string(kStartPage)).c_str());
            return S_OK;
          })
          .Get());
}

void WebView::post_to_page(const std::string& text) {
  // The page receives this as a string in the message event of window.chrome.webview.
  if (view_ != nullptr) view_->PostWebMessageAsString(platform::to_wide(text).c_str());
}

void WebView::run_script(const std::string& script) {
  // No completion handler is given, so the script's result does not come back.
  if (view_ != nullptr) view_->ExecuteScript(platform::to_wide(script).c_str(), nullptr);
}

}  // namespace lockmere::desktop::win32
