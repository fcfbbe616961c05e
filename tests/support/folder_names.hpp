#pragma once

// The names a folder holds, for checking what an operation left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lockmere::test {

// A path as UTF-8 text, whatever the system's code page (on Windows, path::string()
// converts with it).
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(utf8_text(item.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lockmere::test
