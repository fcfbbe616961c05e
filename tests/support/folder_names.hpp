#pragma once

// The names a folder holds, for checking what an operation left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lockmere::test {

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lockmere::test
