#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "app/app_handle.hpp"
#include "desktop/gtk/staged_reveal.hpp"

namespace lockmere::desktop {

// What the main window is built from (see app_context.hpp).
struct MainWindowOptions {
  WebKitWebContext* context = nullptr;  // the view's engine (web_context.hpp); borrowed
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
  static gboolean on_draw(GtkWidget* widget, cairo_t* cairo, gpointer self);

  GtkWindow* window_ = nullptr;
  const GdkRGBA* background_ = nullptr;  // the page's background colour
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  RunningOperations* operations_ = nullptr;
  std::unique_ptr<StagedReveal> reveal_;
};

}  // namespace lockmere::desktop
