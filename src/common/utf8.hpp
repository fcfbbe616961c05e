#pragma once

#include <string>
#include <string_view>

namespace lockmere {

bool is_valid_utf8(std::string_view bytes);

// Text for bytes that should be UTF-8: every invalid sequence becomes U+FFFD
// (one per maximal invalid subpart, as the WHATWG decoder does).
std::string to_text_lossy(std::string_view bytes);

bool is_unicode_white_space(char32_t c);

// Removes leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode_white_space(std::string_view text);

// The optional-location rule: absent, empty or white-space-only values count as absent;
// anything else is kept exactly as given, untrimmed.
bool counts_as_absent(const std::string* value);

}  // namespace lockmere
