#pragma once

// Reading one folder's listing and an item's attributes, with the walks' shared messages.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lockmere::encrypt {

enum class LinkHandling { kOwnAttributes, kFollowLinks };

// lstat or stat; failure: "Could not inspect selected path {path}: {error}".
Result<struct stat> inspect_item(const std::string& path, LinkHandling links);

// The names in the order the listing returned them ("." and ".." left out). The listing is
// read to its end and closed before the caller recurses, so a deep tree never holds more
// than one folder open. An error while reading an item is kept and reported after the
// names read before it: the walk meets the same error at the same place.
struct FolderListing {
  std::vector<std::string> names;
  std::optional<std::string> item_error;
};

// Failure to open: "Could not read selected folder {path}: {error}".
Result<FolderListing> read_folder_listing(const std::string& folder);

// The identity of one file: lets a walk leave out the file it is writing.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool matches(const struct stat& attributes) const {
    return attributes.st_dev == device && attributes.st_ino == inode;
  }
};

// "This selection contains a symlink, which Lockmere does not encrypt yet. ..." naming
// the link.
std::string symlink_message(const std::string& link_path);

}  // namespace lockmere::encrypt
