#pragma once

// One log entry as written to disk: "{timestamp} — {text}" and an empty line after it.
// Readers (the page's log viewer, the export) split entries at that empty line.

#include <string>
#include <string_view>

namespace lockmere::logs {

// The separator between timestamp and text: space, em dash (U+2014), space.
inline constexpr std::string_view kEntrySeparator = " \xE2\x80\x94 ";
inline constexpr std::string_view kEntryTerminator = "\n\n";

std::string frame_entry(std::string_view timestamp, std::string_view text);

// Frames the text with the current local time.
std::string frame_entry_now(std::string_view text);

}  // namespace lockmere::logs
