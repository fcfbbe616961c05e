#pragma once

// The shell-execute request behind open_uri on Windows, apart so that tests can check it.

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace lockmere::platform {

// Opens `address` with the default action for its kind (no verb), as a normal window,
// with no parameters, no working folder and no owner window; nothing waits for the
// browser. Failures come back to the caller instead of as the shell's own error dialog.
// `address` must outlive the request.
SHELLEXECUTEINFOW browser_request(const std::wstring& address);

}  // namespace lockmere::platform
#endif
