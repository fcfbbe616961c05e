#pragma once

// What a folder holds, for comparing a restored tree with its original.

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/folder_names.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

// One item: whether it is a folder, its owner-write bit, a file's content and a file's
// modification time (folders' times are left out: a restore gives folders their creation
// time).
struct TreeItem {
  bool folder;
  bool writable;
  std::string content;
  std::time_t mtime;
  bool operator==(const TreeItem&) const = default;
};

// Every file and folder below `root`, by path relative to it.
inline std::map<std::string, TreeItem> snapshot_tree(const std::filesystem::path& root) {
  std::map<std::string, TreeItem> items;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    const bool folder = S_ISDIR(info.st_mode);
    items[std::filesystem::relative(entry.path(), root)] = {folder, (info.st_mode & S_IWUSR) != 0,
                                                            folder ? "" : read_file(entry.path()),
                                                            folder ? 0 : info.st_mtim.tv_sec};
  }
  return items;
}

}  // namespace lockmere::test
