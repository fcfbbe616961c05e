#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/disk.hpp"
#include "platform/error_text.hpp"

namespace lockmere::platform {

Status flush_file_data(int fd) {
  // A sync interrupted by a signal has not failed; it is simply asked again.
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
  return {};
}

bool start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  while (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                           SYNC_FILE_RANGE_WRITE) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Status wait_for_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  while (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    if (errno == EINTR) continue;
    // A file system without the call has nothing to wait for; the final flush covers it.
    if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE) return {};
    return fail(errno_error_text(errno));
  }
  return {};
}

void drop_cached_range(int fd, std::uint64_t offset, std::uint64_t length) {
  (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                        POSIX_FADV_DONTNEED);
}

Status flush_folder(int folder_fd) {
  while (::fsync(folder_fd) != 0) {
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
  return {};
}

Status flush_file_system(int fd) {
  while (::syncfs(fd) != 0) {
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
  return {};
}

bool files_need_their_own_flush() {
  return false;
}

Result<bool> rename_no_replace_at(int parent_fd, const std::string& from, const std::string& to) {
  if (::renameat2(parent_fd, from.c_str(), parent_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) return false;
  return fail(errno_error_text(errno));
}

Status rename_into_claimed_name_at(int parent_fd, const std::string& from, const std::string& to) {
  if (::mkdirat(parent_fd, to.c_str(), 0700) != 0) return fail(errno_error_text(errno));
  // A plain rename replaces an empty folder, and only an empty one: what anybody else
  // puts into the claimed folder meanwhile makes it fail instead of being lost.
  if (::renameat(parent_fd, from.c_str(), parent_fd, to.c_str()) != 0) {
    Status failed = fail(errno_error_text(errno));
    ::unlinkat(parent_fd, to.c_str(), AT_REMOVEDIR);
    return failed;
  }
  return {};
}

Result<std::uint64_t> free_space_at(int folder_fd) {
  struct statvfs space {};
  if (::fstatvfs(folder_fd, &space) != 0) return fail(errno_error_text(errno));
  std::uint64_t free_bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(space.f_bavail),
                             static_cast<std::uint64_t>(space.f_frsize), &free_bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return free_bytes;
}

}  // namespace lockmere::platform
