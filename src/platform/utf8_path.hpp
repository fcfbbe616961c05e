#pragma once

// Paths hold UTF-8 text inside the program. std::filesystem::path converts narrow strings
// with the system's code page on Windows, so conversions between the two go through here.

#include <filesystem>
#include <string>
#include <string_view>

namespace lockmere::platform {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace lockmere::platform
