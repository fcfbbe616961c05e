/*
 * Writes a whole buffer to a descriptor, resuming after each short write; text goes through the
 * byte version.
 */
#include "common/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/os_error.hpp"

namespace lockmere {

Status write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // Interrupted before any byte was written: the same range is tried again.
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // No progress and no errno to report: retrying could loop forever.
    if (written == 0) return fail(os_error_text(EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_all(int fd, std::string_view text) {
  return write_all(fd, std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace lockmere
