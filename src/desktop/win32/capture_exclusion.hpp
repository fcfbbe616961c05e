#pragma once

// Keeping the window out of screenshots, screen recordings and screen sharing while a
// password shows in clear.

#include <windows.h>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

// Sets the window's display affinity: WDA_EXCLUDEFROMCAPTURE when `excluded`, else
// WDA_NONE. Call it on the window's thread. The system may refuse the affinity (before
// Windows 10 version 2004, in some remote sessions): the window then stays capturable and
// the call still succeeds, as there is nothing the user could do about it. Fails only when
// `window` is not a window of this thread.
Status set_capture_exclusion(HWND window, bool excluded);

}  // namespace lockmere::desktop::win32
