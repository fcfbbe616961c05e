#pragma once

#include <windows.h>

namespace lockmere::desktop::win32 {

// Whether the user has chosen the dark theme for applications.
bool system_prefers_dark();

// Gives the window's title bar the dark or the light look; older systems keep theirs.
void apply_title_bar_theme(HWND window, bool dark);

}  // namespace lockmere::desktop::win32
