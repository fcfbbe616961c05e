/*
 * Finds the manifest object in decoded text and turns HTML entities back into characters. Text
 * that already reads as a manifest is returned whole; otherwise the part between the braces around
 * the version key is cut out. That part can still be escaped, so the caller unescapes it before
 * parsing.
 */
#include "update/extract.hpp"

#include <array>
#include <utility>

#include "update/manifest_reader.hpp"

namespace lockmere::update {
namespace {

constexpr std::string_view kVersionMarker = "\"version\"";
constexpr std::string_view kEscapedVersionMarker = "&quot;version&quot;";

// The search resumes after each match in the original text, so inserted text is not searched again
// in the same pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string::npos;
       found = text.find(from, start)) {
    result.append(text, start, found - start);
    result.append(to);
    start = found + from.size();
  }
  result.append(text, start);
  text = std::move(result);
}

}  // namespace

Result<std::string> extract_manifest_json(std::string_view text) {
  if (read_update_manifest(text)) return std::string(text);

  // Only the first marker kind that occurs at all is used; the escaped form is a fallback
  // for pages that show the manifest as HTML text.
  std::size_t marker = text.find(kVersionMarker);
  if (marker == std::string_view::npos) marker = text.find(kEscapedVersionMarker);
  if (marker == std::string_view::npos) {
    return fail("Update manifest did not include a version field.");
  }
  // With a marker at 0, marker - 1 would wrap round to the largest value and rfind would search
  // the whole text, so that case counts as no brace found.
  const std::size_t open = marker == 0 ? std::string_view::npos : text.rfind('{', marker - 1);
  if (open == std::string_view::npos) return fail("Update manifest JSON object was not found.");
  const std::size_t close = text.find('}', marker);
  if (close == std::string_view::npos) {
    return fail("Update manifest JSON object was incomplete.");
  }
  // Both braces are kept: in x {"version":"1"} y they stand at 2 and 16, which gives 15
  // characters.
  return std::string(text.substr(open, close - open + 1));
}

std::string unescape_html_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
      {"&quot;", "\""},
      {"&#039;", "'"},
      {"&apos;", "'"},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
  }};
  std::string result(text);
  for (const auto& [entity, character] : kEntities) replace_all(result, entity, character);
  return result;
}

}  // namespace lockmere::update
