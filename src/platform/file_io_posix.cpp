/*
 * Thin wrappers over the POSIX file calls that turn a failure into the system's message, taken
 * from errno before another call can change it. Opened descriptors leave as UniqueFd, which owns
 * them, while the read, write and resize functions borrow a plain descriptor from the caller.
 * Reads and writes may move fewer bytes than asked, so a caller that needs the whole span has to
 * loop.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/file_io.hpp"

namespace lockmere::platform {

Result<UniqueFd> open_file(const std::filesystem::path& path, FileOpening how) {
  int fd = -1;
  switch (how) {
    case FileOpening::read:
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case FileOpening::read_untouched:
      // Only the file's owner may ask for O_NOATIME; anyone else reads it plainly.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
      if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case FileOpening::append_private:
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      break;
    case FileOpening::create_or_replace:
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      break;
  }
  // errno belongs to the last open tried, so after a refused O_NOATIME it describes the plain
  // retry.
  if (fd < 0) return fail(errno_error_text(errno));
  return UniqueFd(fd);
}

Result<std::optional<UniqueFd>> open_for_reading_no_follow(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd) return std::optional<UniqueFd>(std::move(fd));
  // O_NOFOLLOW makes a link in the last component fail with ELOOP, which becomes an empty optional
  // instead of an error.
  if (errno == ELOOP) return std::optional<UniqueFd>();
  return fail(errno_error_text(errno));
}

Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  for (;;) {
    // EINTR means nothing was transferred yet, so asking again loses no bytes.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
}

Result<std::size_t> write_some(int fd, std::span<const std::byte> bytes) {
  for (;;) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
}

Result<std::size_t> write_some_at(int fd, std::span<const std::byte> bytes, std::uint64_t offset) {
  for (;;) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
}

Status set_file_length(int fd, std::uint64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return fail(errno_error_text(errno));
  return {};
}

std::optional<std::uint64_t> file_size_if_present(const std::filesystem::path& path) {
  struct stat info {};
  // Any failure gives no size, a refused lookup as well as a missing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Status remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errno_error_text(errno));
  return {};
}

UniqueFd duplicate_descriptor(int fd) {
  // Duplicating and setting close-on-exec is one step, so a program started by another thread in
  // between cannot inherit the copy.
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace lockmere::platform
