#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lockmere::desktop {

// Brings a window up only once its web view has painted the page, so the window is never
// seen empty. Until then the view lives in an off-screen window, where it is mapped and so
// paints; once the loaded page has produced frames and the off-screen drawing shows more
// than a plain background, the view moves into the window, which appears. Moving the view
// drops what it had drawn until the page paints again, so a picture of the staged frame
// covers the view until then (and, on X11, is the window's background from the moment it
// is mapped). A page that never paints still gets its window after a few seconds.
class StagedReveal {
 public:
  // The view ends up in `holder`, the window's child; all of them, and the page's
  // `background` colour, outlive this.
  StagedReveal(GtkWindow* window, GtkOverlay* holder, WebKitWebView* view,
               const GdkRGBA& background);
  StagedReveal(const StagedReveal&) = delete;
  StagedReveal& operator=(const StagedReveal&) = delete;

  // Hosts the view off-screen at the window's size; the page is loaded afterwards.
  void stage(int width, int height);

  // Whether the window is up.
  bool revealed() const { return revealed_; }

 private:
  void reveal();
  void reveal_once_painted();
  cairo_surface_t* take_snapshot();
  void add_cover();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_page_framed(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_staging_damage(GtkWidget* staging, GdkEventExpose* event, gpointer self);
  static gboolean on_staging_drawn(gpointer self);
  static void on_view_framed(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_uncover(gpointer self);
  static gboolean on_draw_cover(GtkWidget* cover, cairo_t* cairo, gpointer self);
  static gboolean on_reveal_timeout(gpointer self);

  GtkWindow* window_;
  GtkOverlay* holder_;
  WebKitWebView* view_;
  const GdkRGBA& background_;
  GtkWidget* staging_ = nullptr;         // off-screen, holds the view until the reveal
  GtkWidget* cover_ = nullptr;           // shows the snapshot until the view has repainted
  cairo_surface_t* snapshot_ = nullptr;  // the page's first frame, as staged
  guint reveal_timeout_ = 0;
  guint reveal_idle_ = 0;
  bool page_framed_ = false;  // the loaded page has produced frames
  bool revealed_ = false;
};

}  // namespace lockmere::desktop
