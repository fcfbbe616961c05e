#pragma once

// Text crosses the Win32 boundary as UTF-16; everywhere else in the program it is UTF-8.

#ifdef _WIN32
#include <string>
#include <string_view>

namespace lockmere::platform {

// Invalid UTF-8 becomes U+FFFD, as does an unpaired surrogate the other way.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace lockmere::platform
#endif
