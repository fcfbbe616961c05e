/*
 * Finds the charset named in a Content-Type value. The value is first checked for unprintable
 * bytes, then a cursor walks it from left to right: type, slash, subtype, then parameters. Each
 * step consumes what it accepts, so the order of calls is the grammar. Malformed input anywhere
 * gives nullopt, the same answer as a value without a charset.
 */
#include "update/media_type.hpp"

#include <algorithm>

namespace lockmere::update {
namespace {

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Bytes from 0x80 up are refused whether char is signed or not: they are either negative or above
// 0x7E.
bool is_visible_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// A cursor over the header value; each step consumes what it recognises.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }

  void skip_white_space() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t'))
      rest_.remove_prefix(1);
  }

  bool consume(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Takes the longest run of token characters. With none it consumes nothing, so the caller can
  // try another form at the same place.
  std::optional<std::string_view> token() {
    std::size_t length = 0;
    while (length < rest_.size() && is_token_char(rest_[length])) ++length;
    if (length == 0) return std::nullopt;
    const std::string_view result = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return result;
  }

  // Returns the text without its quotes, and a backslash makes the next character literal, even a
  // quote. An empty pair of quotes gives an empty string, not nullopt.
  std::optional<std::string> quoted_string() {
    if (!consume('"')) return std::nullopt;
    std::string value;
    while (!rest_.empty()) {
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return value;
      if (c == '\\') {
        if (rest_.empty()) return std::nullopt;
        value += rest_.front();
        rest_.remove_prefix(1);
      } else {
        value += c;
      }
    }
    return std::nullopt;  // no closing quote
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::optional<std::string> charset_parameter(std::string_view content_type) {
  if (!is_visible_text(content_type)) return std::nullopt;
  Reader reader(content_type);
  reader.skip_white_space();
  if (!reader.token() || !reader.consume('/') || !reader.token()) return std::nullopt;

  std::optional<std::string> charset;
  for (;;) {
    reader.skip_white_space();
    if (reader.at_end()) return charset;
    if (!reader.consume(';')) return std::nullopt;
    reader.skip_white_space();
    if (reader.at_end()) return charset;  // a trailing ";" is harmless
    const auto name = reader.token();
    // No white space is allowed around "=", so "charset =utf-8" is refused.
    if (!name || !reader.consume('=')) return std::nullopt;
    std::optional<std::string> value;
    if (const auto bare = reader.token()) {
      value = std::string(*bare);
    } else {
      value = reader.quoted_string();
    }
    if (!value) return std::nullopt;
    // The first charset wins and the name's case does not matter. The loop still goes on to the
    // end, because a malformed parameter later in the value discards the charset already found.
    if (!charset && equals_ignoring_ascii_case(*name, "charset")) charset = std::move(value);
  }
}

}  // namespace lockmere::update
