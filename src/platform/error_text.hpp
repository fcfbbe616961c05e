#pragma once

#include <string>

namespace lockmere::platform {

// The system's message for an errno value, as "{message} (os error {code})",
// e.g. "No such file or directory (os error 2)".
std::string errno_error_text(int error_number);

#ifdef _WIN32
// The same for a Win32 error code (GetLastError), the message in UTF-8 without the line
// break Windows ends it with: "Access is denied. (os error 5)".
std::string win32_error_text(unsigned long code);
std::string last_win32_error();
#endif

}  // namespace lockmere::platform
