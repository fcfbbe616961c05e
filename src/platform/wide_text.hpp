#pragma once

// Text crosses the Win32 boundary as UTF-16; everywhere else in the program it is UTF-8.

#ifdef _WIN32
#include <optional>
#include <string>
#include <string_view>

namespace lockmere::platform {

// A name on Windows may hold a surrogate that is not part of a pair: to_utf8 writes it as
// the three bytes of its code point, which valid UTF-8 never holds, and to_wide reads them
// back, so no name is changed on its way through the program. Any other byte that is not
// UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// The same, but none when a byte is not UTF-8 (a lone surrogate in its three bytes is kept):
// a name handed to the system must never become another name.
std::optional<std::wstring> to_wide_exact(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace lockmere::platform
#endif
