/*
 * Decodes, encodes and checks UTF-8, with the rules for valid sequences held in decode_utf8. The
 * functions that walk a text advance by the length it returns, which is at least 1 even for bad
 * bytes, so their loops end. append_utf8 goes the other way and does not check its code point.
 */
#include "common/utf8.hpp"

#include <cstdint>

namespace lockmere {

// The position must lie inside the text, as the first byte is read without a check.
Utf8Code decode_utf8(std::string_view text, std::size_t at, Surrogates surrogates) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  // Bounds for the next byte. After E0, ED, F0 and F4 the second byte has a narrower range, which
  // refuses overlong forms, surrogates when asked to, and codes above 0x10FFFF; later bytes use
  // the full range again.
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED && surrogates == Surrogates::kRefused) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (at + i >= text.size()) return {0, i, false};
    const std::uint8_t b = byte(at + i);
    // The length covers the bytes accepted so far but not the offending one, so decoding resumes
    // there: E2 82 41 fails with length 2, and 41 is then read as "A".
    if (b < lo || b > hi) return {0, i, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i, true};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Code decoded = decode_utf8(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string to_text_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each replacement character takes three bytes, so the text may outgrow its input; the spare 8
  // bytes cover four single bad bytes.
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Code decoded = decode_utf8(bytes, pos);
    if (decoded.valid)
      out.append(bytes.substr(pos, decoded.length));
    else
      append_utf8(out, U'\uFFFD');
    pos += decoded.length;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Code decoded = decode_utf8(text, begin);
    if (!decoded.valid || !is_unicode_white_space(decoded.code)) break;
    begin += decoded.length;
  }
  // Walk forward remembering where the last non-white-space character ended.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const Utf8Code decoded = decode_utf8(text, pos);
    pos += decoded.length;
    // The position has already moved on, so the end lands just after the character. For " a b "
    // begin is 1 and end stops at 4, giving "a b". Invalid bytes count as text and are kept.
    if (!decoded.valid || !is_unicode_white_space(decoded.code)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool counts_as_absent(const std::string* value) {
  return value == nullptr || trim_unicode_white_space(*value).empty();
}

}  // namespace lockmere
