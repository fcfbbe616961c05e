// The lockmere program: one window showing the embedded page, which reaches the back end
// through the bridge.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "desktop/desktop_app_handle.hpp"
#include "desktop/gtk/app_context.hpp"
#include "desktop/gtk/bridge.hpp"
#include "desktop/gtk/drop_target.hpp"
#include "desktop/gtk/main_window.hpp"
#include "desktop/gtk/page_script.hpp"
#include "desktop/gtk/startup_thread.hpp"
#include "desktop/gtk/web_context.hpp"
#include "desktop/opened_paths.hpp"
#ifdef LOCKMERE_AUTOMATION
#include "desktop/gtk/automation.hpp"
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

// Test builds accept --automation, which lets WebDriver drive the window. It is taken out
// of the arguments before GLib reads them; everything else is a path to open.
bool take_automation_flag(int& argc, char** argv) {
  bool found = false;
#ifdef LOCKMERE_AUTOMATION
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
#else
  (void)argc;
  (void)argv;
#endif
  return found;
}

// The one window of this process and what hangs off it: the window is created on first
// activation, from the context and the web engine made before.
struct Launch {
  bool automation = false;
  std::optional<AppContext> context;
  WebKitWebContext* web = nullptr;
  lockmere::desktop::MainWindow* window = nullptr;
  std::shared_ptr<const lockmere::desktop::DesktopAppHandle> app;
  std::unique_ptr<lockmere::desktop::OpenedPaths> opened;
};

// Paths wait again while a new page loads (after a crash of the web process, say).
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Launch*>(data)->opened->page_reloading();
}

// What the window is built from; the process ends when it cannot be read.
AppContext read_app_context() {
  ContextJob job;
  if (!lockmere::desktop::run_with_stack(kConfigurationStack, build_context, &job)) {
    die("unable to create thread with 8MiB stack");
  }
  if (!job.result) die("The configuration context failed during creation");
  if (!*job.result) die("The configuration context failed during creation: " + job.result->error());
  return std::move(**job.result);
}

void create_window(GtkApplication* application, Launch& launch) {
  using namespace lockmere::desktop;
  // The window, the handle and the bridge live until the process ends.
  auto* window = new MainWindow(
      MainWindowOptions{launch.web, launch.context->icon.get(), launch.automation});
  launch.window = window;
  launch.app = std::make_shared<const DesktopAppHandle>(page_script_sink(window->view()), window);
  launch.opened = std::make_unique<OpenedPaths>(*launch.app);
  window->stop_on_close(launch.app->operations());
  install_bridge(webkit_web_view_get_user_content_manager(window->view()),
                 BridgeSetup{window->view(), window->window(), launch.app, launch.opened.get(),
                             launch.automation});
  install_drop_target(GTK_WIDGET(window->window()), GTK_WIDGET(window->view()), *launch.app);
  g_signal_connect(window->view(), "load-changed", G_CALLBACK(on_load_changed), &launch);
#ifdef LOCKMERE_AUTOMATION
  if (launch.automation) allow_automation(window->context(), window->view());
#endif
  gtk_window_set_application(window->window(), application);
  window->show();
}

// A launch without files, here or in a second process: bring the window up.
void on_activate(GApplication* application, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  if (launch->window == nullptr) {
    create_window(GTK_APPLICATION(application), *launch);
  } else {
    launch->window->present();
  }
}

// `lockmere FILE...`, here or in a second process: the files join the selection as if
// they had been dropped on the window.
void on_open(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  on_activate(application, data);
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    if (gchar* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  launch->opened->add(paths);
}

}  // namespace

int main(int argc, char** argv) {
  // The page is drawn without the GPU (see page_settings()), so the engine's GPU-buffer
  // renderer would only cost start-up time, setting up a GPU display in this process. A
  // value the user set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_set_prgname(std::string(lockmere::config::kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) die("Unable to open the display");
  Launch launch;
  launch.automation = take_automation_flag(argc, argv);
  launch.context = read_app_context();
  // The web view's helper processes start now, on the other core, while this one asks the
  // session bus whether the window is open already. A second launch then ends without a
  // view, and its helpers end with it.
  launch.web = lockmere::desktop::start_web_context(launch.context->web_data_dir,
                                                    launch.context->web_cache_dir);

  // One process per user session: a second launch hands its files to the running window
  // over D-Bus and ends. Without a session bus every launch simply runs on its own.
  GtkApplication* application = gtk_application_new(
      std::string(lockmere::config::kIdentifier).c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &launch);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &launch);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  std::fflush(nullptr);
  _exit(status);
}
