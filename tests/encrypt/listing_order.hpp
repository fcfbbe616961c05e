#pragma once

// The names of a folder in the order its listing returns them (what the walks and the
// archive writer see), "." and ".." left out.

#ifndef _WIN32
#include <dirent.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lockmere::test {

inline std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  // The system's own listing (FindFirstFileW), which gives names in the order the file
  // system keeps them, as the program's listing does.
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(item.path().filename().string());
  }
#else
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
#endif
  return names;
}

}  // namespace lockmere::test
