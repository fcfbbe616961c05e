/*
 * Reads and changes item attributes with POSIX calls. The readers go through one lstat helper, so
 * a symbolic link is described itself and not its target. A refused status, mode or time call
 * throws, while the link and pipe makers return false. The held-file type is defined here too,
 * with nothing to hold.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

#include "support/held_open_file.hpp"
#include "support/item_attributes.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

struct stat status_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat failed: " + path.string());
  return info;
}

std::int64_t nanoseconds(const timespec& time) {
  // The cast makes the product 64-bit whatever the width of time_t: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool nobody_may_write(const fs::path& path) {
  // The mask covers owner, group and others: mode 0464 makes both this and owner_may_write false,
  // because only the group may write.
  return (status_of(path).st_mode & 0222) == 0;
}

bool owner_may_write(const fs::path& path) {
  return (status_of(path).st_mode & S_IWUSR) != 0;
}

void make_read_only(const fs::path& path) {
  // Folders keep their execute bits, without which the entries inside could not be reached.
  const mode_t mode = S_ISDIR(status_of(path).st_mode) ? 0555 : 0444;
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path.string());
}

void make_writable(const fs::path& path) {
  const mode_t mode = S_ISDIR(status_of(path).st_mode) ? 0755 : 0644;
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path.string());
}

std::int64_t modified_seconds(const fs::path& path) {
  return status_of(path).st_mtim.tv_sec;
}

std::int64_t accessed_seconds(const fs::path& path) {
  return status_of(path).st_atim.tv_sec;
}

void set_times(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                    {static_cast<time_t>(seconds), 0}};
  // Without the no-follow flag a link's target would get the times instead of the link.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed: " + path.string());
}

bool make_folder_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return !error;
}

bool make_file_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

bool is_link(const fs::path& path) {
  return S_ISLNK(status_of(path).st_mode);
}

ItemIdentity identity_of(const fs::path& path) {
  const struct stat info = status_of(path);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The handle keeps its null initializer, so held() is false.
HeldOpenFile::HeldOpenFile(const fs::path&, Sharing) {}
HeldOpenFile::~HeldOpenFile() = default;

bool make_named_pipe(const fs::path& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

ItemStamp stamp_of(const fs::path& path) {
  const struct stat info = status_of(path);
  return {info.st_mode, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace lockmere::test
