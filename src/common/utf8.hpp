#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lockmere {

// One step of decoding: the code point at the front of the text and the bytes it took.
// For bytes that are not UTF-8, valid is false and length is the maximal invalid subpart
// (at least 1), so that a caller replacing it with U+FFFD does as the WHATWG decoder does.
struct Utf8Code {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};

// Whether the three-byte form of a surrogate (ED A0..BF xx) counts as a code point. Valid
// UTF-8 holds none; names on Windows may hold unpaired surrogates, which are carried that
// way through the program.
enum class Surrogates { kRefused, kAccepted };

Utf8Code decode_utf8(std::string_view text, std::size_t at,
                     Surrogates surrogates = Surrogates::kRefused);

// Appends the UTF-8 form of `code`; a surrogate gets the three bytes of its code point.
void append_utf8(std::string& out, char32_t code);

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
