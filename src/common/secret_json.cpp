/*
 * Finds secrets in raw JSON text with a small scanner, moves them into SecretStrings and later
 * writes them into the parsed object. lift_secret_members runs first; the caller then parses the
 * blanked text and hands the object and the lifted list to put_back_secrets. The scanner and
 * lift_literal share one string, whose length stays the same while literals are blanked, so the
 * cursor remains correct. Scanning stops after the first value, and what follows it is left
 * unread.
 */
#include "common/secret_json.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>

#include "common/utf8.hpp"

namespace lockmere {
namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Reads JSON text from a position; every step either moves on or reports malformed text.
class Scanner {
 public:
  explicit Scanner(std::string& text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++pos_;
    return true;
  }

  // Decodes the string literal at the cursor into `out`. Decoding never makes a literal
  // longer, so an `out` reserved for the rest of the text never reallocates.
  bool decode_string(std::string& out) {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return false;
          char32_t code = *unit;
          if (code >= 0xdc00 && code <= 0xdfff) return false;
          if (code >= 0xd800 && code <= 0xdbff) {
            if (!take('\\') || !take('u')) return false;
            auto low = read_hex4();
            if (!low || *low < 0xdc00 || *low > 0xdfff) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (*low - 0xdc00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Skips one value of any kind without decoding it; nesting is counted, not recursed.
  bool skip_value() {
    skip_space();
    if (at('"')) return skip_string();
    if (at('{') || at('[')) {
      // The opening bracket is still unread, so the first pass raises the depth to 1 and the
      // decrement below never starts from 0.
      std::size_t depth = 0;
      while (pos_ < text_.size()) {
        const char c = text_[pos_];
        // Strings are stepped over whole, so a bracket inside one is not counted.
        if (c == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    // A number, true, false or null: the run up to the next delimiter is taken without checking
    // its spelling. An empty run fails, so {"a":} is refused.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_json_space(text_[pos_]) && text_[pos_] != ',' &&
           text_[pos_] != '}' && text_[pos_] != ']') {
      ++pos_;
    }
    return pos_ > start;
  }

  std::size_t position() const { return pos_; }

 private:
  bool skip_string() {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Steps over the escaped character, so \" does not end the literal. A backslash as the last
      // byte moves the cursor past the end, where the loop stops and the literal is refused.
      if (c == '\\') ++pos_;
    }
    return false;
  }

  std::optional<char32_t> read_hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      auto digit = hex_digit(text_[pos_++]);
      if (!digit) return std::nullopt;
      value = (value << 4) | *digit;
    }
    return value;
  }

  std::string& text_;
  std::size_t pos_ = 0;
};

// Decodes the secret literal at the cursor into a SecretString and blanks it in the text.
std::optional<SecretString> lift_literal(Scanner& scanner, std::string& text) {
  const std::size_t start = scanner.position();
  std::string value;
  // Past the short-string buffer, so the bytes live in one heap block that moves whole.
  value.reserve(std::max<std::size_t>(text.size() - start, 64));
  const bool decoded = scanner.decode_string(value);
  // A literal that failed to decode has no known end, so everything from its start is wiped.
  const std::size_t end = decoded ? scanner.position() : text.size();
  OPENSSL_cleanse(text.data() + start, end - start);
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(start),
            text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
  // Raw bytes from 0x80 up were copied without a check, so the UTF-8 is checked here, before the
  // value is handed out.
  if (!decoded || !is_valid_utf8(value)) {
    wipe_string(value);
    return std::nullopt;
  }
  // A decoded literal has at least its two quotes, so both writes stay inside it: "abc" becomes ""
  // and three spaces.
  text[start] = '"';
  text[start + 1] = '"';
  return SecretString(std::move(value));
}

// The members of the object at the cursor; `path` leads further in, or is empty when the
// secrets are members of this object.
bool scan_object(Scanner& scanner, std::string& text, std::span<const std::string_view> path,
                 bool (*is_secret)(std::string_view), std::vector<LiftedSecret>& lifted) {
  scanner.skip_space();
  if (!scanner.take('{')) return scanner.skip_value();
  scanner.skip_space();
  if (scanner.take('}')) return true;
  while (true) {
    scanner.skip_space();
    std::string key;
    if (!scanner.decode_string(key)) return false;
    scanner.skip_space();
    if (!scanner.take(':')) return false;
    scanner.skip_space();
    if (path.empty() && is_secret(key) && scanner.at('"')) {
      auto value = lift_literal(scanner, text);
      if (!value) return false;
      lifted.push_back({std::move(key), std::move(*value)});
    } else if (!path.empty() && key == path.front() && scanner.at('{')) {
      // Each level drops one key of the path, so the recursion is no deeper than the path is long,
      // however deeply the text nests.
      if (!scan_object(scanner, text, path.subspan(1), is_secret, lifted)) return false;
    } else if (!scanner.skip_value()) {
      return false;
    }
    scanner.skip_space();
    if (scanner.take('}')) return true;
    if (!scanner.take(',')) return false;
  }
}

}  // namespace

Result<std::vector<LiftedSecret>> lift_secret_members(std::string& text,
                                                      std::span<const std::string_view> object_path,
                                                      bool (*is_secret)(std::string_view key)) {
  std::vector<LiftedSecret> lifted;
  Scanner scanner(text);
  scanner.skip_space();
  // Text whose first value is not an object is returned unchanged with an empty list, not as an
  // error.
  if (scanner.at('{') && !scan_object(scanner, text, object_path, is_secret, lifted)) {
    wipe_string(text);
    return fail("not valid JSON");
  }
  return lifted;
}

// The object must be the one the path led to when the secrets were lifted, since the keys are
// looked up directly in it. The secrets in the list are empty afterwards, unless it was no object
// and nothing was done.
void put_back_secrets(nlohmann::json& object, std::vector<LiftedSecret>& secrets) {
  if (!object.is_object()) return;
  for (LiftedSecret& secret : secrets) {
    nlohmann::json& slot = object[secret.key];
    // With a duplicate key the slot already holds the earlier secret, which is wiped before it is
    // replaced.
    if (slot.is_string()) wipe_string(slot.get_ref<std::string&>());
    slot = nlohmann::json::string_t();
    std::string& held = slot.get_ref<std::string&>();
    // At least 64 bytes keeps even a short value out of the short-string buffer, so moving the
    // string hands over its heap block instead of leaving a copy behind.
    held.reserve(std::max<std::size_t>(secret.value.view().size(), 64));
    held.assign(secret.value.view());
    secret.value.wipe();
  }
}

}  // namespace lockmere
