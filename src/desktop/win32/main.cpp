// The lockmere program on Windows: one window hosting the web view, which shows the
// embedded page; the page reaches the back end through the bridge.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/config.hpp"
#include "desktop/bridge_script.hpp"
#include "desktop/opened_paths.hpp"
#include "desktop/desktop_app_handle.hpp"
#include "desktop/win32/com_apartment.hpp"
#include "desktop/win32/dropped_files.hpp"
#include "desktop/win32/launch_arguments.hpp"
#include "desktop/win32/main_window.hpp"
#include "desktop/win32/single_instance.hpp"
#include "desktop/win32/page_bridge.hpp"
#include "desktop/win32/web_view.hpp"
#include "desktop/win32/web_view_data.hpp"
#include "desktop/win32/webview2_loader.hpp"
#include "common/secret.hpp"
#include "platform/wide_text.hpp"

namespace {

using namespace lockmere;
using namespace lockmere::desktop;
using namespace lockmere::desktop::win32;

constexpr int kStartupFailure = 101;
constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

// The program has no console: a failure to start is told in one message box, and the
// process ends with a non-zero status.
[[noreturn]] void stop(const std::wstring& message) {
  MessageBoxW(nullptr, message.c_str(), L"lockmere", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  std::fflush(nullptr);
  std::_Exit(kStartupFailure);
}

[[noreturn]] void stop(const std::string& message) { stop(platform::to_wide(message)); }

// What the configuration thread finds; nullopt when it ended by an exception.
struct ContextJob {
  std::optional<Result<std::filesystem::path>> web_data;
};

DWORD WINAPI build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->web_data = web_view_data_folder();
  } catch (...) {
    job->web_data.reset();
  }
  return 0;
}

// Runs the configuration on a thread of its own with a stack of exactly that size, and
// waits for it. False when no such thread can be made.
bool run_with_stack(std::size_t stack_size, ContextJob& job) {
  HANDLE thread = CreateThread(nullptr, stack_size, build_context, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

// Dropped files join the selection as on Linux; when their paths cannot be read, the drag
// ends and the user is told why.
void announce_drop(const DesktopAppHandle& app, HWND window,
                   const Result<std::vector<std::string>>& dropped) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  if (dropped) {
    payload["paths"] = *dropped;
    app.emit("drag-drop", payload);
    return;
  }
  app.emit("drag-leave", payload);
  MessageBoxW(window, platform::to_wide(dropped.error()).c_str(), L"lockmere",
              MB_OK | MB_ICONWARNING);
}

}  // namespace

int main() {
  auto paths = paths_from_arguments(command_line_arguments());
  if (!paths) stop(paths.error());

  // One instance per user session: a later start hands its files to the first and ends.
  // This needs no web view, so it comes before the look for one.
  auto instance = claim_or_hand_over(config::kIdentifier, *paths);
  if (!instance) stop(instance.error());
  if (std::holds_alternative<HandedOver>(*instance)) return 0;
  std::unique_ptr<FirstInstance> first = std::move(std::get<std::unique_ptr<FirstInstance>>(*instance));

  // The web view and the system's dialogs live in a single-threaded apartment.
  ComApartment apartment;
  if (auto ready = apartment.ready(); !ready) stop(ready.error());

  // Without the loader or the runtime there is no window to show: say what is missing.
  auto loader = WebView2Loader::load_beside_program();
  if (!loader) stop(loader.error().message);
  if (auto runtime = loader->find_runtime(); !runtime) stop(runtime.error().message);

  ContextJob job;
  if (!run_with_stack(kConfigurationStack, job))
    stop("unable to create thread with 8MiB stack");
  if (!job.web_data) stop("The configuration context failed during creation");
  if (!*job.web_data) stop("The configuration context failed during creation: " + job.web_data->error());

  auto window = MainWindow::create(GetModuleHandleW(nullptr));
  if (!window) stop(window.error());
  MainWindow& main_window = **window;

  // Everything below lives until the process ends; closing the window ends it.
  WebView* view = nullptr;
  // Scripts for the page (events) come from any thread and run on the window's.
  auto app = std::make_shared<const DesktopAppHandle>(
      [&main_window, &view](std::string script) {
        main_window.queue().post([&view, script = std::move(script)] { view->run_script(script); });
      },
      &main_window);
  auto* opened = new OpenedPaths(*app);
  main_window.stop_on_close(app->operations());
  auto* bridge = new PageBridge(PageBridgeSetup{
      &main_window, app, opened, [&view](const std::string& text) { view->post_to_page(text); }});
  opened->add(*paths);
  // Files of later starts join the selection; a start without files brings the window up.
  first->deliver_to([&main_window, opened](std::vector<std::string> handed) {
    opened->add(handed);
    if (main_window.revealed()) bring_forward(main_window.handle());
  });

  WebViewSetup setup;
  setup.user_data_folder = (**job.web_data).wstring();
  setup.bridge_script = platform::to_wide(std::string(bridge_script(BridgeTransport::web_view2)) +
                                          std::string(drop_forwarding_script()));
  // The message box of a failed drop runs a loop of its own: it waits for the handler too.
  setup.on_drop = [app, &main_window](Result<std::vector<std::string>> dropped) {
    main_window.queue().post([app, &main_window, dropped = std::move(dropped)] {
      announce_drop(*app, main_window.handle(), dropped);
    });
  };
  // A call may open a dialog or a message box, which run message loops of their own: the
  // web view's handler returns first and the call runs from the window's queue. The text may
  // hold a password, so every copy of it is wiped once handled.
  setup.on_message = [bridge, &main_window](std::string& text, const std::string& source) {
    auto held = std::make_shared<std::string>(std::move(text));
    wipe_string(text);
    main_window.queue().post([bridge, held, source] {
      bridge->handle(*held, source);
      wipe_string(*held);
    });
  };
  setup.on_page_loading = [opened] { opened->page_reloading(); };
  setup.on_failure = [](const std::string& reason) { stop(reason); };
  view = new WebView(main_window, *loader, std::move(setup));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(message.wParam));
}
