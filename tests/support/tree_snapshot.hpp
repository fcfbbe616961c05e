#pragma once

// What a folder holds, for comparing a restored tree with its original.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/folder_names.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

// One item: whether it is a folder, its owner-write bit (Windows: no read-only
// attribute), a file's content and a file's modification time (folders' times are left
// out: a restore gives folders their creation time).
struct TreeItem {
  bool folder;
  bool writable;
  std::string content;
  std::time_t mtime;
  bool operator==(const TreeItem&) const = default;
};

// Every file and folder below `root`, by path relative to it.
inline std::map<std::string, TreeItem> snapshot_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, TreeItem> items;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const bool folder = fs::is_directory(fs::symlink_status(entry.path()));
    items[utf8_text(fs::relative(entry.path(), root))] = {
        folder, owner_may_write(entry.path()), folder ? "" : read_file(entry.path()),
        folder ? 0 : static_cast<std::time_t>(modified_seconds(entry.path()))};
  }
  return items;
}

}  // namespace lockmere::test
