/*
 * Picks failure and warning entries out of a diagnostics text by cutting it at blank lines and
 * searching each trimmed piece for a marker.
 */
#include "logs/export_summary.hpp"

#include "common/utf8.hpp"

namespace lockmere::logs {
namespace {

constexpr std::string_view kFailureMarker = " \xE2\x80\x94 FAILED ";
constexpr std::string_view kWarningMarker = " \xE2\x80\x94 WARNING";

bool is_summary_entry(std::string_view piece) {
  return piece.find(kFailureMarker) != std::string_view::npos ||
         piece.find(kWarningMarker) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> select_summary_entries(std::string_view content) {
  std::vector<std::string> selected;
  constexpr std::string_view kEntryBreak = "\n\n";
  std::size_t from = 0;
  for (;;) {
    std::size_t at = content.find(kEntryBreak, from);
    // When no break is left, npos as the count takes the rest, so a last entry without its
    // terminator is still examined before the loop ends.
    std::string_view piece = content.substr(from, at == std::string_view::npos ? at : at - from);
    piece = trim_unicode_white_space(piece);
    if (is_summary_entry(piece)) selected.emplace_back(piece);
    if (at == std::string_view::npos) break;
    from = at + kEntryBreak.size();
  }
  return selected;
}

}  // namespace lockmere::logs
