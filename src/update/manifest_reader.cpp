#include "update/manifest_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace lockmere::update {
namespace {

using nlohmann::json;

// A byte iterator that records how far the JSON lexer has read. The SAX events carry no
// position of their own, so this is how an error found in an event learns where it is.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* bytes_read) : at_(at), bytes_read_(bytes_read) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*bytes_read_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* bytes_read_;
};

// "at line L column C" for the `count`-th byte of `text` (1-based; 0 means before it).
std::string position_text(std::string_view text, std::size_t count) {
  const std::size_t end = std::min(count, text.size() + 1);
  std::size_t line = 1;
  std::size_t line_start = 0;  // index of the first byte of the line holding byte `end`
  for (std::size_t i = 0; i + 1 < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = end > line_start ? end - line_start : 0;
  return "at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The library's message without its id and position prefix (every message here ends with
// the same "at line L column C" instead) and without the echo of the bytes it last read,
// which for literals spans more than the offending token.
std::string describe_syntax_error(std::string_view message) {
  if (const auto colon = message.find(": "); colon != std::string_view::npos) {
    message.remove_prefix(colon + 2);
  }
  std::string result(message);
  constexpr std::string_view kEcho = "; last read: '";
  if (const auto echo = result.find(kEcho); echo != std::string::npos) {
    const auto rest = result.find("'; ", echo + kEcho.size());
    result.erase(echo, rest == std::string::npos ? std::string::npos : rest + 1 - echo);
  }
  return result;
}

enum class Member { version, notes, pub_date, importance };

constexpr std::array<std::pair<std::string_view, Member>, 4> kMembers = {{
    {"version", Member::version},
    {"notes", Member::notes},
    {"pub_date", Member::pub_date},
    {"importance", Member::importance},
}};

std::optional<Member> member_named(std::string_view name) {
  for (const auto& [member_name, member] : kMembers) {
    if (member_name == name) return member;
  }
  return std::nullopt;
}

std::string_view name_of(Member member) {
  for (const auto& [member_name, candidate] : kMembers) {
    if (candidate == member) return member_name;
  }
  return {};
}

// Builds the manifest from the parser's events. Only the top-level object is read;
// values of unknown members, however deeply nested, are skipped.
class ManifestHandler final : public nlohmann::json_sax<json> {
 public:
  ManifestHandler(std::string_view text, const std::size_t* bytes_read)
      : text_(text), bytes_read_(bytes_read) {}

  std::optional<std::string>& error() { return error_; }
  UpdateManifest& manifest() { return manifest_; }

  bool null() override { return scalar(Kind::null, "null", nullptr); }
  bool boolean(bool value) override {
    return scalar(Kind::other, value ? "boolean `true`" : "boolean `false`", nullptr);
  }
  bool number_integer(number_integer_t value) override {
    return number("integer `" + std::to_string(value) + "`");
  }
  bool number_unsigned(number_unsigned_t value) override {
    return number("integer `" + std::to_string(value) + "`");
  }
  bool number_float(number_float_t, const string_t& text) override {
    return number("floating point `" + text + "`");
  }
  bool string(string_t& value) override {
    return scalar(Kind::string,
                  "string " + json(value).dump(-1, ' ', false, json::error_handler_t::replace),
                  &value);
  }
  bool binary(binary_t&) override { return scalar(Kind::other, "binary data", nullptr); }

  bool start_object(std::size_t) override { return open("map"); }
  bool end_object() override {
    --depth_;
    if (depth_ == 0 && !seen_[static_cast<std::size_t>(Member::version)]) {
      return refuse("missing field `version`", *bytes_read_);
    }
    return true;
  }
  bool start_array(std::size_t) override { return open("sequence"); }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    pending_ = member_named(name);
    if (!pending_) return true;
    const auto index = static_cast<std::size_t>(*pending_);
    if (seen_[index]) return refuse("duplicate field `" + name + "`", *bytes_read_);
    seen_[index] = true;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    // The library's text starts with its own id and position; keep only the description
    // so every message ends with the same "at line L column C".
    return refuse(describe_syntax_error(failure.what()), position);
  }

 private:
  enum class Kind { null, string, other };

  bool open(std::string_view kind) {
    if (depth_ == 0) {
      ++depth_;
      if (kind != "map") return refuse("invalid type: sequence, expected a manifest object");
      return true;
    }
    if (depth_ == 1 && pending_) {
      return refuse("invalid type: " + std::string(kind) + ", expected " + expectation());
    }
    ++depth_;
    return true;
  }

  bool number(const std::string& description) {
    // A number ends only when the lexer has seen the byte after it; point at its last digit.
    std::size_t at = *bytes_read_;
    if (at > 0 && at <= text_.size()) {
      const char last = text_[at - 1];
      if (!(last >= '0' && last <= '9')) --at;
    }
    return scalar(Kind::other, description, nullptr, at);
  }

  bool scalar(Kind kind, const std::string& description, std::string* value) {
    return scalar(kind, description, value, *bytes_read_);
  }

  bool scalar(Kind kind, const std::string& description, std::string* value, std::size_t at) {
    if (depth_ == 0) {
      return refuse("invalid type: " + description + ", expected a manifest object", at);
    }
    if (depth_ != 1 || !pending_) return true;
    const Member member = std::exchange(pending_, std::nullopt).value();
    const bool accepted = kind == Kind::string || (kind == Kind::null && member != Member::version);
    if (!accepted) {
      pending_ = member;
      return refuse("invalid type: " + description + ", expected " + expectation(), at);
    }
    std::optional<std::string> text;
    if (value != nullptr) text = std::move(*value);
    switch (member) {
      case Member::version:
        manifest_.version = std::move(*text);
        break;
      case Member::notes:
        manifest_.notes = std::move(text);
        break;
      case Member::pub_date:
        manifest_.pub_date = std::move(text);
        break;
      case Member::importance:
        manifest_.importance = std::move(text);
        break;
    }
    return true;
  }

  std::string expectation() const {
    if (pending_ == Member::version) return "a string for `version`";
    return "a string or null for `" + std::string(name_of(*pending_)) + "`";
  }

  bool refuse(const std::string& message) { return refuse(message, *bytes_read_); }
  bool refuse(const std::string& message, std::size_t at) {
    error_ = message + " " + position_text(text_, at);
    return false;
  }

  std::string_view text_;
  const std::size_t* bytes_read_;
  int depth_ = 0;
  std::optional<Member> pending_;
  std::array<bool, kMembers.size()> seen_{};
  UpdateManifest manifest_;
  std::optional<std::string> error_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Result<UpdateManifest> read_update_manifest(std::string_view text) {
  // The JSON library quietly skips a leading byte-order mark; the body decoder has already
  // removed the one a server may send, so one that is still here is not white space.
  if (text.starts_with(kByteOrderMark)) {
    return fail("expected value " + position_text(text, 1));
  }
  std::size_t bytes_read = 0;
  ManifestHandler handler(text, &bytes_read);
  const CountingIterator first(text.data(), &bytes_read);
  const CountingIterator last(text.data() + text.size(), &bytes_read);
  bool parsed = false;
  try {
    parsed = json::sax_parse(first, last, &handler, json::input_format_t::json, true);
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
  if (!parsed || handler.error()) {
    return fail(handler.error().value_or("the manifest could not be read"));
  }
  return std::move(handler.manifest());
}

}  // namespace lockmere::update
