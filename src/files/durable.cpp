/*
 * Passes each flush to the platform layer and returns its result as it comes; only the
 * parent-folder sync adds a step, opening the folder first.
 */
#include "files/durable.hpp"

#include <filesystem>

#include "common/unique_fd.hpp"
#include "platform/disk.hpp"
#include "platform/folder_at.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::files {

Status sync_file_data(int fd) {
  return platform::flush_file_data(fd);
}

Status sync_folder(int folder_fd) {
  return platform::flush_folder(folder_fd);
}

Status sync_parent_folder(const std::string& path) {
  std::filesystem::path parent = platform::path_from_utf8(path).parent_path();
  // A bare name such as "a.txt" has an empty parent, so "." is opened instead.
  auto folder = platform::open_folder_path(parent.empty() ? std::filesystem::path(".") : parent);
  if (!folder) return fail(folder.error());
  return sync_folder(folder->get());
}

Status sync_file_system(int fd) {
  return platform::flush_file_system(fd);
}

}  // namespace lockmere::files
