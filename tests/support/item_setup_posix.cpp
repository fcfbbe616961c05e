/*
 * Sets up items for tests with POSIX calls. Type, time and identity are read through one lstat
 * helper, so a link is described itself. Refused status, mode and time calls throw, while the link
 * and pipe makers return false.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <system_error>

#include "support/item_setup.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

struct stat own_status(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat failed: " + path.string());
  return info;
}

}  // namespace

void set_read_only(const fs::path& path, bool read_only) {
  const bool folder = S_ISDIR(own_status(path).st_mode);
  // The current type picks the mode, so a folder keeps its execute bits and its entries stay
  // reachable.
  const mode_t mode = folder ? (read_only ? 0555 : 0755) : (read_only ? 0444 : 0644);
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path.string());
}

std::int64_t modified_seconds_of(const fs::path& path) {
  return own_status(path).st_mtim.tv_sec;
}

void set_modified_seconds(const fs::path& path, std::int64_t seconds) {
  // The same value goes in for access and modification, so the access time changes too.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                    {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed: " + path.string());
  }
}

ItemIdentity identity_of(const fs::path& path) {
  const struct stat info = own_status(path);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool link_to(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

// Nothing is opened, so the handle stays null and held() is false.
ReadLock::ReadLock(const fs::path&) {}
ReadLock::~ReadLock() = default;

bool make_named_pipe(const fs::path& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

}  // namespace lockmere::test
