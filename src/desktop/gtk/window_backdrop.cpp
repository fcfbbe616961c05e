#include "desktop/gtk/window_backdrop.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cmath>

namespace lockmere::desktop {
namespace {

// The window's X display and id, and its visual, when the window stores pixels as the
// 0x00RRGGBB words an RGB24 image holds; no display otherwise.
struct X11Target {
  Display* display = nullptr;
  ::Window id = 0;
  Visual* visual = nullptr;
  int depth = 0;
};

X11Target x11_target(GtkWindow* window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  if (own == nullptr || !GDK_IS_X11_WINDOW(own)) return {};
  Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(own));
  const int depth = gdk_visual_get_depth(gdk_window_get_visual(own));
  if (visual == nullptr || depth != 24 || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0x00ff00 || visual->blue_mask != 0x0000ff) {
    return {};
  }
  return {GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), visual, depth};
}

unsigned long channel(double value, int shift) {
  return static_cast<unsigned long>(std::lround(value * 255.0)) << shift;
}

}  // namespace

void set_window_backdrop(GtkWindow* window, cairo_surface_t* picture) {
  const X11Target target = x11_target(window);
  // A scaled window has more pixels than the picture: it keeps its background.
  if (target.display == nullptr || cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24 ||
      gtk_widget_get_scale_factor(GTK_WIDGET(window)) != 1) {
    return;
  }
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  XImage* image = XCreateImage(target.display, target.visual, target.depth, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(picture)),
                               width, height, 32, cairo_image_surface_get_stride(picture));
  if (image == nullptr) return;
  const bool little_endian = [] {
    const unsigned int one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
  }();
  image->byte_order = little_endian ? LSBFirst : MSBFirst;  // cairo stores native words
  const Pixmap pixmap =
      XCreatePixmap(target.display, target.id, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), static_cast<unsigned>(target.depth));
  GC gc = XCreateGC(target.display, pixmap, 0, nullptr);
  XPutImage(target.display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XFreeGC(target.display, gc);
  image->data = nullptr;  // the pixels stay the surface's
  XDestroyImage(image);
  // The server keeps the pixmap while it is the background.
  XSetWindowBackgroundPixmap(target.display, target.id, pixmap);
  XFreePixmap(target.display, pixmap);
}

void set_window_backdrop(GtkWindow* window, const GdkRGBA& colour) {
  const X11Target target = x11_target(window);
  if (target.display == nullptr) return;
  XSetWindowBackground(
      target.display, target.id,
      channel(colour.red, 16) | channel(colour.green, 8) | channel(colour.blue, 0));
}

}  // namespace lockmere::desktop
