#include <cstdint>

#include "common/utf8.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf16(std::wstring& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<wchar_t>(code);
  } else {
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | (code >> 10));
    out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
  }
}

}  // namespace

// Names on Windows are sequences of UTF-16 units that need not pair up. A lone surrogate
// is written as the three bytes of its own code point (which no valid UTF-8 holds) and read
// back the same way, so such a name survives the trip through the program: the checks for
// valid UTF-8 see it as the invalid name it is, and the item can still be reached by it.
std::wstring to_wide(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Code decoded = decode_utf8(utf8, at, Surrogates::kAccepted);
    if (decoded.valid) {
      append_utf16(wide, decoded.code);
      at += decoded.length;
    } else {
      // One U+FFFD for every byte that starts no sequence.
      wide += static_cast<wchar_t>(kReplacement);
      ++at;
    }
  }
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const char32_t unit = static_cast<std::uint16_t>(wide[at]);
    if (is_high_surrogate(unit) && at + 1 < wide.size() &&
        is_low_surrogate(static_cast<std::uint16_t>(wide[at + 1]))) {
      const char32_t low = static_cast<std::uint16_t>(wide[++at]);
      append_utf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(utf8, unit);
    }
  }
  return utf8;
}

}  // namespace lockmere::platform
