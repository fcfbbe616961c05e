// The lockmere program: one window showing the embedded page, which reaches the back end
// through the bridge.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/config.hpp"
#include "desktop/app_context.hpp"
#include "desktop/bridge.hpp"
#include "desktop/desktop_app_handle.hpp"
#include "desktop/drop_target.hpp"
#include "desktop/main_window.hpp"
#include "desktop/startup_thread.hpp"
#ifdef LOCKMERE_AUTOMATION
#include "desktop/automation.hpp"
#endif

namespace {

using lockmere::Result;
using lockmere::desktop::AppContext;

constexpr int kStartupFailure = 101;
constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(kStartupFailure);
}

// The configuration thread's result; nullopt when the thread ended by an exception.
struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = lockmere::desktop::build_app_context();
  } catch (...) {
    job->result.reset();
  }
}

// Test builds accept --automation, which lets WebDriver drive the window. Nothing else is
// read from the command line.
bool wants_automation(int argc, char** argv) {
#ifdef LOCKMERE_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lockmere::desktop;

  g_set_prgname(std::string(lockmere::config::kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) die("Unable to open the display");
  const bool automation = wants_automation(argc, argv);

  ContextJob job;
  if (!run_with_stack(kConfigurationStack, build_context, &job)) {
    die("unable to create thread with 8MiB stack");
  }
  if (!job.result) die("The configuration context failed during creation");
  if (!*job.result) die("The configuration context failed during creation: " + job.result->error());
  const AppContext& context = **job.result;

  // The window, the handle and the bridge live until the process ends.
  auto* window = new MainWindow(MainWindowOptions{context.web_data_dir, context.web_cache_dir,
                                                  context.icon.get(), automation});
  auto app = std::make_shared<const DesktopAppHandle>(window->view(), window);
  window->stop_on_close(app->operations());
  install_bridge(webkit_web_view_get_user_content_manager(window->view()),
                 BridgeSetup{window->view(), window->window(), app, automation});
  install_drop_target(GTK_WIDGET(window->window()), GTK_WIDGET(window->view()), *app);
#ifdef LOCKMERE_AUTOMATION
  if (automation) allow_automation(window->context(), window->view());
#endif

  window->show();
  gtk_main();
  std::fflush(nullptr);
  _exit(0);
}
