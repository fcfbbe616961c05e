#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::logs {

// Opens the file for appending (creating it readable and writable by its owner only: logs
// hold the paths of what the user worked on), writes the bytes in full and closes it.
// No handle outlives the call, so concurrent writers each land a whole entry.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lockmere::logs
