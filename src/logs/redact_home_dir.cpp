// Diagnostics entries and error messages show the user's home folder as "~".

#include <cstdlib>
#include <optional>
#include <string>

#include "common/utf8.hpp"
#include "logs/logs.hpp"

namespace lockmere::logs {
namespace {

// The variable's value, or nullopt when it is unset or not valid UTF-8.
std::optional<std::string_view> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Exact, case-sensitive replacement of every occurrence, scanned left to right without
// overlaps. An empty needle would match everywhere, so it changes nothing.
void replace_every(std::string& text, std::string_view needle, std::string_view replacement) {
  if (needle.empty()) return;
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    result.append(text, from, at - from);
    result.append(replacement);
    from = at + needle.size();
  }
  if (from == 0) return;
  result.append(text, from, std::string::npos);
  text = std::move(result);
}

}  // namespace

std::string redact_home_dir(std::string_view text) {
  std::string redacted(text);
  if (auto home = environment_text("HOME")) replace_every(redacted, *home, "~");
  if (auto profile = environment_text("USERPROFILE")) replace_every(redacted, *profile, "~");
  auto drive = environment_text("HOMEDRIVE");
  auto path = environment_text("HOMEPATH");
  if (drive && path) replace_every(redacted, std::string(*drive) + std::string(*path), "~");
  return redacted;
}

}  // namespace lockmere::logs
