/*
 * Turns the text header of an age file into stanzas and a MAC, and builds the same text for a new
 * file. parse_header moves a view called `rest` forward through the text, and the line and body
 * helpers cut what they have read off its front. find_scrypt_stanza then checks the scrypt stanza
 * and copies it into fixed-size fields. The MAC is only decoded here, not verified; mac_input
 * carries the bytes it covers.
 */
#include "age/header.hpp"

#include <algorithm>

#include "age/base64.hpp"

namespace lockmere::age {
namespace {

constexpr std::size_t kBodyLineColumns = 64;
constexpr std::string_view kStanzaPrefix = "-> ";
constexpr std::string_view kScryptType = "scrypt";

// Splits the next line off `rest`; nullopt when no line feed is left.
std::optional<std::string_view> next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  // `rest` stays as it was when the line is incomplete.
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// Printable ASCII without the space, '!' to '~'. Control characters such as a carriage return
// fail, and so do bytes above 127, which are negative where char is signed.
bool is_argument_char(char c) {
  return c >= 33 && c <= 126;
}

Result<std::vector<std::string>> parse_stanza_arguments(std::string_view text) {
  std::vector<std::string> args;
  while (true) {
    const std::size_t space = text.find(' ');
    // With no space left, npos makes this the whole remainder. A leading, trailing or doubled
    // space gives an empty argument and is refused, so an accepted stanza has at least args[0].
    const std::string_view arg = text.substr(0, space);
    if (arg.empty() || !std::all_of(arg.begin(), arg.end(), is_argument_char)) {
      return fail("malformed age header: invalid stanza line");
    }
    args.emplace_back(arg);
    if (space == std::string_view::npos) return args;
    text.remove_prefix(space + 1);
  }
}

// Body lines are full 64-column lines ended by exactly one shorter (possibly empty) line.
Result<std::vector<std::uint8_t>> parse_stanza_body(std::string_view& rest) {
  std::string encoded;
  while (true) {
    const auto line = next_line(rest);
    if (!line) return fail("malformed age header: stanza body ends early");
    if (line->size() > kBodyLineColumns)
      return fail("malformed age header: stanza body line too long");
    encoded += *line;
    // A full line never ends the body. 48 bytes encode to exactly 64 characters, so an empty line
    // must follow them.
    if (line->size() < kBodyLineColumns) break;
  }
  auto body = base64_decode(encoded);
  if (!body) return fail("malformed age header: invalid stanza body");
  return std::move(*body);
}

Result<std::array<std::uint8_t, kMacSize>> parse_mac(std::string_view line_after_dashes) {
  if (line_after_dashes.size() < 2 || line_after_dashes[0] != ' ') {
    return fail("malformed age header: invalid MAC line");
  }
  const auto mac = base64_decode(line_after_dashes.substr(1));
  if (!mac || mac->size() != kMacSize) return fail("malformed age header: invalid MAC line");
  std::array<std::uint8_t, kMacSize> out{};
  std::copy(mac->begin(), mac->end(), out.begin());
  return out;
}

// Decimal without sign, leading zeros or anything else, from 1 to the largest sane value.
std::optional<int> parse_work_factor(std::string_view text) {
  // At most two digits keep the value below 100, so it cannot overflow. "18" becomes 1, then 18;
  // "07" fails here, and "64" fails the limit below.
  if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9') return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxStanzaLog2N) return std::nullopt;
  return value;
}

std::string body_lines(std::span<const std::uint8_t> body) {
  const std::string encoded = base64_encode(body);
  std::string lines;
  std::size_t pos = 0;
  // With >= a text of exactly 64 characters leaves nothing over, and the append after the loop
  // writes the empty closing line parse_stanza_body needs.
  while (encoded.size() - pos >= kBodyLineColumns) {
    lines.append(encoded, pos, kBodyLineColumns);
    lines += '\n';
    pos += kBodyLineColumns;
  }
  lines.append(encoded, pos);
  lines += '\n';
  return lines;
}

}  // namespace

Result<Header> parse_header(std::string_view text) {
  std::string_view rest = text;
  const auto version = next_line(rest);
  if (!version || *version != kVersionLine) return fail("not an age v1 file");

  Header header;
  while (true) {
    // `rest` is always the tail of `text`, so the difference in size is the offset of the next
    // line: 200 bytes with 60 left means it starts at 140.
    const std::size_t line_start = text.size() - rest.size();
    const auto line = next_line(rest);
    if (!line) return fail("malformed age header: header ends early");
    if (line->starts_with(kStanzaPrefix)) {
      auto args = parse_stanza_arguments(line->substr(kStanzaPrefix.size()));
      if (!args) return std::unexpected(std::move(args.error()));
      // This moves `rest` past the body, so the next round starts at a stanza or MAC line.
      auto body = parse_stanza_body(rest);
      if (!body) return std::unexpected(std::move(body.error()));
      header.stanzas.push_back(Stanza{std::move(*args), std::move(*body)});
      continue;
    }
    if (line->starts_with(kMacLinePrefix)) {
      auto mac = parse_mac(line->substr(kMacLinePrefix.size()));
      if (!mac) return std::unexpected(std::move(mac.error()));
      if (!rest.empty()) return fail("malformed age header: data after the MAC line");
      header.mac = *mac;
      // Copied from the input, not rebuilt from the stanzas, so the MAC is computed over the very
      // bytes that were read.
      header.mac_input = std::string(text.substr(0, line_start + kMacLinePrefix.size()));
      return header;
    }
    return fail("malformed age header: invalid stanza line");
  }
}

Result<std::optional<ScryptStanza>> find_scrypt_stanza(const Header& header) {
  const auto is_scrypt = [](const Stanza& s) { return s.args[0] == kScryptType; };
  const auto found = std::find_if(header.stanzas.begin(), header.stanzas.end(), is_scrypt);
  if (found == header.stanzas.end()) return std::optional<ScryptStanza>{};
  // One scrypt stanza was found, so any other size means it has company, of whatever type.
  if (header.stanzas.size() != 1) {
    return fail("malformed scrypt stanza: it must be the only stanza");
  }
  const Stanza& stanza = *found;
  // The type, the salt and the work factor.
  if (stanza.args.size() != 3) return fail("malformed scrypt stanza: wrong number of arguments");
  ScryptStanza out;
  const auto salt = base64_decode(stanza.args[1]);
  if (!salt || salt->size() != kSaltSize) return fail("malformed scrypt stanza: invalid salt");
  std::copy(salt->begin(), salt->end(), out.salt.begin());
  const auto log2_n = parse_work_factor(stanza.args[2]);
  if (!log2_n) return fail("malformed scrypt stanza: invalid work factor");
  out.log2_n = *log2_n;
  if (stanza.body.size() != kWrappedKeySize) {
    return fail("malformed scrypt stanza: wrapped file key has the wrong length");
  }
  std::copy(stanza.body.begin(), stanza.body.end(), out.wrapped_key.begin());
  return std::optional<ScryptStanza>{out};
}

std::string scrypt_header_mac_input(const ScryptStanza& stanza) {
  std::string text(kVersionLine);
  text += '\n';
  text += kStanzaPrefix;
  text += kScryptType;
  text += ' ';
  text += base64_encode(stanza.salt);
  text += ' ';
  text += std::to_string(stanza.log2_n);
  text += '\n';
  // wrapped_key must already hold the sealed file key, since the MAC covers the body too.
  text += body_lines(stanza.wrapped_key);
  text += kMacLinePrefix;
  return text;
}

}  // namespace lockmere::age
