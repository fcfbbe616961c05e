#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lockmere::logs {

// The failure and warning entries of one diagnostics file, trimmed, in file order. The
// content is split at every empty line, so an entry whose body holds an empty line
// contributes only the piece that carries its marker.
std::vector<std::string> select_summary_entries(std::string_view content);

}  // namespace lockmere::logs
