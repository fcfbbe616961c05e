#pragma once

// The names of a folder in the order its listing returns them (what the walks and the
// archive writer see), "." and ".." left out.

#include <dirent.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lockmere::test {

inline std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

}  // namespace lockmere::test
