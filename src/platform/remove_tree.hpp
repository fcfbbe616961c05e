#pragma once

// Deleting what a failed or stopped run made, relative to an open folder and never through
// a link: a link (on Windows a name-surrogate reparse point) inside the tree is deleted as itself,
// never followed; a folder that is a reparse point of another kind is emptied like any.

#include <string>

#include "common/result.hpp"

namespace lockmere::platform {

// Deletes `name` inside `parent_fd` and everything below it, read-only items included,
// however deep the tree. Goes on past an item that cannot be removed and then fails with
// the first such item and its error ("{name}: {error}"). A missing name is nothing to
// remove.
Status remove_tree_at(int parent_fd, const std::string& name);

// Deletes the empty folder `name` inside `parent_fd`; a folder that is not empty stays and
// the call fails.
Status remove_empty_folder_at(int parent_fd, const std::string& name);

}  // namespace lockmere::platform
