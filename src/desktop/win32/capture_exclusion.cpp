#include "desktop/win32/capture_exclusion.hpp"

namespace lockmere::desktop::win32 {

Status set_capture_exclusion(HWND window, bool excluded) {
  if (window == nullptr || !IsWindow(window)) return fail("Main window was not available.");
  if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
    return fail("Screen-capture protection can only be set on the window's own thread.");
  // The answer is deliberately not looked at: see the header.
  SetWindowDisplayAffinity(window, excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
  return {};
}

}  // namespace lockmere::desktop::win32
