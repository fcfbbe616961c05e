/*
 * Reads an item's attributes with the stat call that fits how the item is named, then passes the
 * result through from_stat, so a path, a name in an open folder and a descriptor give the same
 * ItemStatus for the same item.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/item_status.hpp"

namespace lockmere::platform {
namespace {

ItemKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return ItemKind::folder;
  if (S_ISREG(mode)) return ItemKind::file;
  if (S_ISLNK(mode)) return ItemKind::link;
  return ItemKind::other;
}

// The values follow the order of ItemStatus's fields. Only the owner's write bit decides
// read_only, so mode 0464 counts as read-only. tv_sec is already rounded down: half a second
// before 1970 is -1 with 500,000,000 nanoseconds.
ItemStatus from_stat(const struct stat& info) {
  return {kind_of(info.st_mode),
          info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
          {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
          (info.st_mode & S_IWUSR) == 0,
          static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

}  // namespace

Result<ItemStatus> status_of_path(const std::string& utf8_path, Links links) {
  struct stat info {};
  const int rc =
      links == Links::own ? ::lstat(utf8_path.c_str(), &info) : ::stat(utf8_path.c_str(), &info);
  if (rc != 0) return fail(errno_error_text(errno));
  return from_stat(info);
}

Result<ItemStatus> status_at(int folder_fd, const std::string& name, Links links) {
  struct stat info {};
  // With no flag set, fstatat follows a link as stat does.
  const int flags = links == Links::own ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(folder_fd, name.c_str(), &info, flags) != 0) {
    return fail(errno_error_text(errno));
  }
  return from_stat(info);
}

Result<ItemStatus> status_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno_error_text(errno));
  return from_stat(info);
}

}  // namespace lockmere::platform
