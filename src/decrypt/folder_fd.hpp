#pragma once

// Folder operations through descriptors: every name is resolved relative to an open
// folder and never through a symbolic link, so a link planted in the tree (by an archive
// or by anyone changing the disk meanwhile) cannot redirect an operation elsewhere.

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::decrypt {

// Opens the folder `name` inside `parent_fd` (AT_FDCWD for a path); a link fails.
Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name);

// Creates the folder `name` inside `parent_fd` unless a folder of that name exists, and
// opens it. Fails when the name exists as anything else or is a link.
Result<UniqueFd> make_and_open_folder_at(int parent_fd, const std::string& name);

// Deletes `name` inside `parent_fd` and everything below it, read-only items included,
// without following links, however deep the tree. Goes on past an item that cannot be
// removed and then fails with the first such item and its error. A missing name is
// nothing to remove.
Status remove_tree_at(int parent_fd, const std::string& name);

// remove_tree_at for a path: its parent folder is opened and the last component removed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace lockmere::decrypt
