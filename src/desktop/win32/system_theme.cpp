/*
 * Reads the user's light or dark choice for applications from the registry and gives a window's
 * title bar the matching look; the two functions share no state.
 */
#include "desktop/win32/system_theme.hpp"

#include <dwmapi.h>

namespace lockmere::desktop::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which this compiler's headers do not name yet.
constexpr DWORD kUseImmersiveDarkMode = 20;

}  // namespace

bool system_prefers_dark() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // Dark takes a successful read and a stored 0: a missing value, or one of another type, fails
  // the read and counts as light.
  return status == ERROR_SUCCESS && light == 0;
}

void apply_title_bar_theme(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

}  // namespace lockmere::desktop::win32
