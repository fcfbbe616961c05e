#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "app/app_handle.hpp"

namespace lockmere::desktop {

// What the main window is built from (see app_context.hpp).
struct MainWindowOptions {
  std::filesystem::path web_data_dir;   // local storage and other page data; empty: in memory
  std::filesystem::path web_cache_dir;  // the web view's caches
  GdkPixbuf* icon = nullptr;            // window icon; borrowed
  bool automation = false;              // created for WebDriver (test builds only)
};

// The single window labelled "main": a GTK window holding the web view that shows the
// embedded page. Created once and never destroyed: closing it ends the process.
class MainWindow final : public Window {
 public:
  // Builds the window and its view; the page is loaded by show().
  explicit MainWindow(const MainWindowOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }

  // Loads the start page; the window shows and takes the focus once the page has painted
  // its first frame (or after a few seconds without one), so it never appears empty.
  void show();

  // Raises the window, once it is revealed; before, revealing it will.
  void present();

  // Closing the window cancels these operations and waits (briefly) for their cleanup
  // before the process ends. They must outlive the window.
  void stop_on_close(RunningOperations& operations) { operations_ = &operations; }

  // X11 and Wayland have no way to keep a window out of screen captures, so this
  // succeeds and changes nothing.
  Status set_content_protection(bool enabled) override;

 private:
  void reveal();
  void reveal_once_painted();
  void take_snapshot();
  void add_cover();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_page_framed(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_staging_damage(GtkWidget* staging, GdkEventExpose* event, gpointer self);
  static gboolean on_staging_drawn(gpointer self);
  static void on_view_framed(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_uncover(gpointer self);
  static gboolean on_draw_cover(GtkWidget* cover, cairo_t* cairo, gpointer self);
  static gboolean on_reveal_timeout(gpointer self);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cairo, gpointer self);

  GtkWindow* window_ = nullptr;
  GtkWidget* staging_ = nullptr;         // off-screen, holds the view until the window is revealed
  GtkWidget* overlay_ = nullptr;         // the window's child: the view, and the cover over it
  GtkWidget* cover_ = nullptr;           // shows the snapshot until the view has repainted
  cairo_surface_t* snapshot_ = nullptr;  // the page's first frame, as staged
  guint reveal_idle_ = 0;
  bool page_framed_ = false;             // the loaded page has produced frames
  const GdkRGBA* background_ = nullptr;  // the page's background colour
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  RunningOperations* operations_ = nullptr;
  guint reveal_timeout_ = 0;
  bool revealed_ = false;
};

}  // namespace lockmere::desktop
