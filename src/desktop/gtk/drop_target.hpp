#pragma once

#include <gtk/gtk.h>

#include "app/app_handle.hpp"

namespace lockmere::desktop {

// Makes the whole window a drop target for files and reports "drag-enter" ({paths}),
// "drag-leave" ({}) and "drag-drop" ({paths}) to the page through `app`. The web view
// stops being a drop target of its own, so a drop never navigates it to the file.
// `app` must outlive the window.
void install_drop_target(GtkWidget* window, GtkWidget* web_view, const AppHandle& app);

}  // namespace lockmere::desktop
