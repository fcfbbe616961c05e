#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

namespace lockmere::desktop {

// What an X server shows in a window before the program has drawn into it (just mapped,
// or newly uncovered by a resize): without a backdrop, whatever was on the screen there.
// Both calls need the window realized and change nothing on other display servers,
// which show a window only once it has been drawn.

// The picture (an image surface in CAIRO_FORMAT_RGB24), at the window's top left.
void set_window_backdrop(GtkWindow* window, cairo_surface_t* picture);

// One colour.
void set_window_backdrop(GtkWindow* window, const GdkRGBA& colour);

}  // namespace lockmere::desktop
