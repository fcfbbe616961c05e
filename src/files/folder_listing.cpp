#include "files/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/os_error.hpp"
#include "files/path_names.hpp"

namespace lockmere::files {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string inspect_failure(const std::string& path) {
  return "Could not inspect selected path " + display_path(path) + ": " + last_os_error();
}

std::string open_failure(const std::string& folder) {
  return "Could not read selected folder " + display_path(folder) + ": " + last_os_error();
}

ItemType type_from_listing(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return ItemType::kFolder;
    case DT_REG:
      return ItemType::kFile;
    case DT_LNK:
      return ItemType::kLink;
    case DT_UNKNOWN:
      return ItemType::kUnknown;
    default:
      return ItemType::kOther;
  }
}

ItemType type_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) return ItemType::kFolder;
  if (S_ISREG(mode)) return ItemType::kFile;
  if (S_ISLNK(mode)) return ItemType::kLink;
  return ItemType::kOther;
}

// Reads the item's attributes relative to the open folder, as `wanted` asks.
void read_attributes(int folder_fd, const std::string& folder, ListedAttributes wanted,
                     ListedItem& item) {
  const bool needed =
      wanted == ListedAttributes::kOwn || wanted == ListedAttributes::kFollowLinks ||
      (wanted == ListedAttributes::kTypeWhenUnknown && item.type == ItemType::kUnknown);
  if (!needed) return;
  const int flags = wanted == ListedAttributes::kFollowLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat attributes {};
  if (::fstatat(folder_fd, item.name.c_str(), &attributes, flags) != 0) {
    item.inspect_error = inspect_failure(join_path(folder, item.name));
    return;
  }
  item.attributes = item_attributes(attributes);
  // Links followed, the attributes describe the target; the type stays the item's own.
  if (flags == AT_SYMLINK_NOFOLLOW) item.type = type_from_mode(attributes.st_mode);
}

FolderListing read_all(DIR* dir, const std::string& folder, ListedAttributes wanted) {
  const int folder_fd = ::dirfd(dir);
  FolderListing listing;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        listing.item_error = "Could not read an item inside selected folder " +
                             display_path(folder) + ": " + last_os_error();
      }
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ListedItem item{entry->d_name, type_from_listing(entry->d_type), {}, {}};
    read_attributes(folder_fd, folder, wanted, item);
    listing.items.push_back(std::move(item));
  }
  return listing;
}

}  // namespace

ItemAttributes item_attributes(const struct stat& attributes) {
  return {attributes.st_mode,
          attributes.st_size > 0 ? static_cast<std::uint64_t>(attributes.st_size) : 0,
          {attributes.st_dev, attributes.st_ino}};
}

Result<struct stat> inspect_item(const std::string& path, LinkHandling links) {
  struct stat attributes {};
  int rc = links == LinkHandling::kOwnAttributes ? ::lstat(path.c_str(), &attributes)
                                                 : ::stat(path.c_str(), &attributes);
  if (rc != 0) return fail(inspect_failure(path));
  return attributes;
}

Result<FolderListing> read_folder_listing(const std::string& folder, ListedAttributes wanted) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return fail(open_failure(folder));
  return read_all(dir.get(), folder, wanted);
}

UniqueFd open_listed_folder(const std::string& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Result<FolderListing> read_folder_listing(UniqueFd folder_fd, const std::string& folder,
                                          ListedAttributes wanted) {
  DirHandle dir(::fdopendir(folder_fd.get()));
  if (!dir) return fail(open_failure(folder));
  folder_fd.release();  // the listing owns it now
  return read_all(dir.get(), folder, wanted);
}

std::optional<Result<FolderListing>> list_listed_folder(const std::string& folder,
                                                        ListedAttributes wanted) {
  UniqueFd folder_fd = open_listed_folder(folder);
  if (!folder_fd) return std::nullopt;
  return read_folder_listing(std::move(folder_fd), folder, wanted);
}

}  // namespace lockmere::files
