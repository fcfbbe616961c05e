#include "desktop/gtk/staged_reveal.hpp"

#include <cstdint>

#include "desktop/gtk/window_backdrop.hpp"

namespace lockmere::desktop {
namespace {

// Should the page never paint, the window still comes up after this long; should it not
// answer once shown, the view is uncovered after as long.
constexpr guint kRevealTimeoutMs = 3000;
// A frame the page has produced reaches the view a moment later.
constexpr guint kCoverGraceMs = 100;

// Resolves once the page has produced two more animation frames: by then its current
// content has been painted and handed over to the view.
constexpr char kTwoFrames[] =
    "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));";

void after_two_frames(WebKitWebView* view, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr,
                                                 nullptr, done, data);
}

// Whether a grid of points over the image finds two colours.
bool shows_more_than_one_colour(cairo_surface_t* image) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  if (data == nullptr || width <= 0 || height <= 0) return false;
  // The unused top byte of a pixel is not part of its colour.
  const auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffffu;
  };
  const std::uint32_t first = pixel(0, 0);
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      if (pixel(x, y) != first) return true;
    }
  }
  return false;
}

}  // namespace

StagedReveal::StagedReveal(GtkWindow* window, GtkOverlay* holder, WebKitWebView* view,
                           const GdkRGBA& background)
    : window_(window), holder_(holder), view_(view), background_(background) {}

void StagedReveal::stage(int width, int height) {
  // Mapped in an off-screen window of the window's size, the view lays out and paints the
  // page, yet nothing is on the screen.
  staging_ = gtk_offscreen_window_new();
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_container_add(GTK_CONTAINER(staging_), GTK_WIDGET(view_));
  g_signal_connect(staging_, "damage-event", G_CALLBACK(on_staging_damage), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_widget_show_all(staging_);
  reveal_timeout_ = g_timeout_add(kRevealTimeoutMs, on_reveal_timeout, this);
}

void StagedReveal::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  if (event != WEBKIT_LOAD_FINISHED || stage->revealed_ || stage->page_framed_) return;
  after_two_frames(view, on_page_framed, self);
}

void StagedReveal::on_page_framed(GObject* view, GAsyncResult* result, gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, nullptr)) {
    g_object_unref(value);
  }
  stage->page_framed_ = true;
  stage->reveal_once_painted();
}

// The off-screen window has been drawn again, perhaps with the page's frame.
gboolean StagedReveal::on_staging_damage(GtkWidget*, GdkEventExpose*, gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  if (stage->page_framed_ && !stage->revealed_ && stage->reveal_idle_ == 0) {
    // Looked at once the drawing is complete.
    stage->reveal_idle_ = g_idle_add(on_staging_drawn, self);
  }
  return FALSE;
}

gboolean StagedReveal::on_staging_drawn(gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  stage->reveal_idle_ = 0;
  stage->reveal_once_painted();
  return G_SOURCE_REMOVE;
}

// Reveals the window once the staged view shows the page: more than the plain
// background the view starts with. The picture looked at becomes the cover, so the staged
// drawing is read from the display server once.
void StagedReveal::reveal_once_painted() {
  if (revealed_ || staging_ == nullptr) return;
  cairo_surface_t* frame = take_snapshot();
  if (frame == nullptr) return;
  if (!shows_more_than_one_colour(frame)) {
    cairo_surface_destroy(frame);
    return;
  }
  snapshot_ = frame;
  reveal();
}

void StagedReveal::reveal() {
  if (reveal_timeout_ != 0) {
    g_source_remove(reveal_timeout_);
    reveal_timeout_ = 0;
  }
  if (revealed_) return;
  revealed_ = true;
  GtkWidget* view = GTK_WIDGET(view_);
  if (page_framed_ && snapshot_ == nullptr) snapshot_ = take_snapshot();
  // Moved, not copied: the view keeps its page, its scripts and its signal handlers.
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(staging_), view);
  gtk_widget_set_size_request(view, -1, -1);
  gtk_container_add(GTK_CONTAINER(holder_), view);
  g_object_unref(view);
  gtk_widget_destroy(staging_);
  staging_ = nullptr;
  if (snapshot_ != nullptr) add_cover();
  gtk_widget_realize(GTK_WIDGET(window_));
  if (snapshot_ != nullptr) set_window_backdrop(window_, snapshot_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (cover_ != nullptr) {
    // The view's window was created after the cover's, and so lies above it.
    gdk_window_raise(gtk_widget_get_parent_window(cover_));
  }
  gtk_window_present(window_);
  gtk_widget_grab_focus(view);
  if (cover_ != nullptr) {
    after_two_frames(view_, on_view_framed, this);
    // Should the page not answer, the view is uncovered all the same.
    g_timeout_add(kRevealTimeoutMs, on_uncover, this);
  }
}

// Moving the view into the window drops what it has drawn until the page paints again;
// a picture of the staged frame covers it meanwhile (taken while the view is staged).
// Null when the off-screen window has nothing drawn yet.
cairo_surface_t* StagedReveal::take_snapshot() {
  cairo_surface_t* staged = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(staging_));
  if (staged == nullptr) return nullptr;
  const int width = gtk_widget_get_allocated_width(staging_);
  const int height = gtk_widget_get_allocated_height(staging_);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cairo = cairo_create(picture);
  cairo_set_source_surface(cairo, staged, 0, 0);
  cairo_paint(cairo);
  cairo_destroy(cairo);
  return picture;
}

// The picture over the view; clicks and keys go through it to the view.
void StagedReveal::add_cover() {
  cover_ = gtk_drawing_area_new();
  g_signal_connect(cover_, "draw", G_CALLBACK(on_draw_cover), this);
  gtk_overlay_add_overlay(holder_, cover_);
  gtk_overlay_set_overlay_pass_through(holder_, cover_, TRUE);
}

void StagedReveal::on_view_framed(GObject* view, GAsyncResult* result, gpointer self) {
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, nullptr)) {
    g_object_unref(value);
  }
  // The frame reaches the view a moment after the page has produced it.
  g_timeout_add(kCoverGraceMs, on_uncover, self);
}

gboolean StagedReveal::on_uncover(gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  if (stage->cover_ == nullptr) return G_SOURCE_REMOVE;
  gtk_widget_destroy(stage->cover_);
  stage->cover_ = nullptr;
  if (stage->snapshot_ != nullptr) cairo_surface_destroy(stage->snapshot_);
  stage->snapshot_ = nullptr;
  set_window_backdrop(stage->window_, stage->background_);
  return G_SOURCE_REMOVE;
}

gboolean StagedReveal::on_draw_cover(GtkWidget*, cairo_t* cairo, gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  cairo_set_source_surface(cairo, stage->snapshot_, 0, 0);
  cairo_paint(cairo);
  return TRUE;
}

gboolean StagedReveal::on_reveal_timeout(gpointer self) {
  auto* stage = static_cast<StagedReveal*>(self);
  stage->reveal_timeout_ = 0;
  stage->reveal();
  return G_SOURCE_REMOVE;
}

}  // namespace lockmere::desktop
