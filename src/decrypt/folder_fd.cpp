/*
 * Passes folder operations that work relative to an open descriptor on to the platform layer, and
 * builds removal by path on top of them.
 */
#include "decrypt/folder_fd.hpp"

#include "platform/folder_at.hpp"
#include "platform/remove_tree.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::decrypt {

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name) {
  return platform::open_folder_at(parent_fd, name);
}

Result<UniqueFd> make_and_open_folder_at(int parent_fd, const std::string& name) {
  // A name already taken is fine if it is a folder; opening it tells.
  if (auto made = platform::make_folder_at(parent_fd, name); !made) return fail(made.error());
  return platform::open_folder_at(parent_fd, name);
}

Status remove_tree_at(int parent_fd, const std::string& name) {
  return platform::remove_tree_at(parent_fd, name);
}

Status remove_tree(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // A bare name has no parent part, so it is looked up in the current folder.
  if (parent.empty()) parent = ".";
  auto parent_fd = platform::open_folder_path(parent);
  if (!parent_fd) return fail(parent_fd.error());
  // The path must not end in a separator, because its last component would then be empty.
  return remove_tree_at(parent_fd->get(), platform::utf8_of(path.filename()));
}

}  // namespace lockmere::decrypt
