/*
 * Reads the attributes of one path and the names in one folder, without descending into
 * subfolders. A folder that cannot be opened is a failure, but an error partway through keeps the
 * names read so far and is reported beside them in item_error.
 */
#include "encrypt/folder_listing.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/os_error.hpp"
#include "encrypt/path_names.hpp"

namespace lockmere::encrypt {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// With kOwnAttributes a symlink is described itself; otherwise its target is, so a dangling link
// fails.
Result<struct stat> inspect_item(const std::string& path, LinkHandling links) {
  struct stat attributes {};
  int rc = links == LinkHandling::kOwnAttributes ? ::lstat(path.c_str(), &attributes)
                                                 : ::stat(path.c_str(), &attributes);
  if (rc != 0) {
    return fail("Could not inspect selected path " + display_path(path) + ": " + last_os_error());
  }
  return attributes;
}

Result<FolderListing> read_folder_listing(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    return fail("Could not read selected folder " + display_path(folder) + ": " + last_os_error());
  }
  FolderListing listing;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Without this reset, an older error could pass for a failed read.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        listing.item_error = "Could not read an item inside selected folder " +
                             display_path(folder) + ": " + last_os_error();
      }
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Copied at once, since the next readdir may overwrite the entry.
    listing.names.emplace_back(entry->d_name);
  }
  return listing;
}

std::string symlink_message(const std::string& link_path) {
  return "This selection contains a symlink, which Lockmere does not encrypt yet. Please remove "
         "the symlink or choose a different folder: " +
         display_path(link_path);
}

}  // namespace lockmere::encrypt
