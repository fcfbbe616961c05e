/*
 * The functions that take parent_fd look a name up in the folder already open, so renaming that
 * folder's path meanwhile does not send them elsewhere. Each opened descriptor goes straight into
 * a UniqueFd, and a failure becomes errno's text. The creating functions report a taken name as an
 * ordinary result, apart from real failures.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/folder_at.hpp"

namespace lockmere::platform {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The process umask still clears bits from these modes: 0666 becomes 0644 under umask 022.
constexpr mode_t kWritableFileMode = 0666;
constexpr mode_t kReadOnlyFileMode = 0444;

}  // namespace

Result<UniqueFd> open_folder_path(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_error_text(errno));
  return fd;
}

// O_NOFOLLOW covers the last component only; links earlier in the path are still followed.
Result<UniqueFd> open_folder_path_no_follow(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), kFolderOpenFlags));
  if (!fd) return fail(errno_error_text(errno));
  return fd;
}

Result<UniqueFd> open_file_at(int parent_fd, const std::string& name) {
  UniqueFd fd(::openat(parent_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(errno_error_text(errno));
  return fd;
}

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name) {
  UniqueFd fd(::openat(parent_fd, name.c_str(), kFolderOpenFlags));
  if (!fd) return fail(errno_error_text(errno));
  return fd;
}

Result<bool> make_folder_at(int parent_fd, const std::string& name) {
  if (::mkdirat(parent_fd, name.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(errno_error_text(errno));
}

std::string name_taken_text() {
  return errno_error_text(EEXIST);
}

std::string not_a_folder_text() {
  return errno_error_text(ENOTDIR);
}

Result<std::optional<UniqueFd>> create_new_file_at(int parent_fd, const std::string& name,
                                                   bool read_only) {
  // O_EXCL makes the check and the creation one step, so of two callers racing for a name only one
  // gets the file. Together with O_CREAT it also refuses a link whose target is missing.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const mode_t mode = read_only ? kReadOnlyFileMode : kWritableFileMode;
  UniqueFd file(::openat(parent_fd, name.c_str(), flags, mode));
  if (!file && errno == EEXIST) return std::optional<UniqueFd>();
  if (!file) return fail(errno_error_text(errno));
  return std::optional<UniqueFd>(std::move(file));
}

Status make_folder_read_only(int folder_fd) {
  struct stat info {};
  if (::fstat(folder_fd, &info) != 0) return fail(errno_error_text(errno));
  // The mask drops the three write bits and keeps the setuid, setgid and sticky bits: 02775
  // becomes 02555.
  if (::fchmod(folder_fd, info.st_mode & 07555) != 0) return fail(errno_error_text(errno));
  return {};
}

}  // namespace lockmere::platform
