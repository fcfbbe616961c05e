#include "desktop/gtk/main_window.hpp"

#include <gdk/gdkkeysyms.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "desktop/content_policy.hpp"
#include "desktop/gtk/shell_dialogs.hpp"

namespace lockmere::desktop {
namespace {

constexpr int kInitialWidth = 1040;
constexpr int kInitialHeight = 720;
constexpr int kMinimumWidth = 820;
constexpr int kMinimumHeight = 620;

// The page's own background (light and dark), shown by the window and the view until the
// page paints, so the window never flashes another colour.
constexpr GdkRGBA kLightBackground{0xf4 / 255.0, 0xf6 / 255.0, 0xf8 / 255.0, 1.0};
constexpr GdkRGBA kDarkBackground{0x11 / 255.0, 0x16 / 255.0, 0x1c / 255.0, 1.0};

// Whether the web view will tell the page the desktop prefers dark colours: a theme that
// asks for its dark variant, or a theme named as the dark one.
bool desktop_prefers_dark() {
  if (const char* theme = g_getenv("GTK_THEME")) return g_str_has_suffix(theme, ":dark");
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  const bool dark_theme = theme_name != nullptr && (g_str_has_suffix(theme_name, "-dark") ||
                                                    g_str_has_suffix(theme_name, "-Dark"));
  g_free(theme_name);
  return prefer_dark || dark_theme;
}

// Closing the window ends the process: a running encryption or decryption is cancelled
// and its cleanup waited for (a bounded time), so no partial output is stranded. Other
// workers are abandoned rather than waited for, and nothing is torn down.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer operations_slot) {
  if (RunningOperations* running = *static_cast<RunningOperations**>(operations_slot)) {
    gtk_widget_hide(window);
    running->stop_for_exit();
  }
  std::fflush(nullptr);
  _exit(0);
}

// The page may only ever show the application's own origin; links to the website leave
// through the commands that open the browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Editing entries are all the page's menu needs; reload, back, forward, opening links
// and saving images are left out.
bool keeps_menu_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
#ifdef LOCKMERE_AUTOMATION
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
#endif
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (!keeps_menu_item(webkit_context_menu_item_get_stock_action(entry))) {
      webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  // Separators alone are not a menu.
  bool useful = false;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    useful = useful || !webkit_context_menu_item_is_separator(
                           static_cast<WebKitContextMenuItem*>(item->data));
  }
  return useful ? FALSE : TRUE;
}

constexpr double kZoomStep = 1.1;
constexpr double kMinimumZoom = 0.5;
constexpr double kMaximumZoom = 3.0;

void zoom_by(WebKitWebView* view, double factor) {
  const double level = webkit_web_view_get_zoom_level(view) * factor;
  webkit_web_view_set_zoom_level(view, std::clamp(level, kMinimumZoom, kMaximumZoom));
}

// Control with plus, minus and 0 zooms the page in, out and back, for readers who need
// larger text. Control-scrolling does not zoom (too easy to trigger by accident), and the
// usual reload keys do nothing.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer view_data) {
  auto* view = static_cast<WebKitWebView*>(view_data);
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (control) zoom_by(view, kZoomStep);
      return control ? TRUE : FALSE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      if (control) zoom_by(view, 1.0 / kZoomStep);
      return control ? TRUE : FALSE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      if (control) webkit_web_view_set_zoom_level(view, 1.0);
      return control ? TRUE : FALSE;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return control ? TRUE : FALSE;
    case GDK_KEY_F5:
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

// window.confirm() and window.alert() as native dialogs. Under WebDriver the web view's
// own dialogs are kept, because only those can be answered through WebDriver's alert
// commands.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  const char* text = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ask_yes_no(parent, text));
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      show_alert(parent, text);
      return TRUE;
    default:
      return FALSE;
  }
}

// The page may not take the whole screen: that would change the window.
gboolean on_enter_fullscreen(WebKitWebView*, gpointer) {
  return TRUE;
}

// A crashed web process leaves the window blank; starting the page again brings the
// window back (the back end keeps no state that the page would lose).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) {
    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
  }
}

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "javascript-can-open-windows-automatically", FALSE,
               "javascript-can-access-clipboard", FALSE, "enable-html5-local-storage", TRUE,
               "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
               "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
               FALSE, "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-media-stream", FALSE,
               "enable-webrtc", FALSE, "enable-fullscreen", FALSE, nullptr);
  // A form page gains nothing from GPU compositing, and setting it up (compiling shaders
  // into a fresh cache on first start) costs seconds before the first paint.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef LOCKMERE_AUTOMATION
  g_object_set(settings, "enable-developer-extras", TRUE, "enable-write-console-messages-to-stdout",
               TRUE, nullptr);
#else
  g_object_set(settings, "enable-developer-extras", FALSE, nullptr);
#endif
  return settings;
}

}  // namespace

MainWindow::MainWindow(const MainWindowOptions& options)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(options.context))) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = page_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config::kProductName).c_str());
  gtk_window_set_role(window_, std::string(config::kMainWindowLabel).c_str());
  gtk_window_set_default_size(window_, kInitialWidth, kInitialHeight);
  GdkGeometry limits{};
  limits.min_width = kMinimumWidth;
  limits.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, TRUE);
  if (options.icon != nullptr) gtk_window_set_icon(window_, options.icon);
  const GdkRGBA* background = desktop_prefers_dark() ? &kDarkBackground : &kLightBackground;
  webkit_web_view_set_background_color(view_, background);
  background_ = background;
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  reveal_ = std::make_unique<StagedReveal>(window_, GTK_OVERLAY(overlay), view_, *background);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), &operations_);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), view_);
}

void MainWindow::show() {
  reveal_->stage(kInitialWidth, kInitialHeight);
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
}

void MainWindow::present() {
  if (reveal_->revealed()) gtk_window_present(window_);
}

gboolean MainWindow::on_draw(GtkWidget*, cairo_t* cairo, gpointer self) {
  gdk_cairo_set_source_rgba(cairo, static_cast<MainWindow*>(self)->background_);
  cairo_paint(cairo);
  return FALSE;
}

Status MainWindow::set_content_protection(bool) {
  return {};
}

}  // namespace lockmere::desktop
