/*
 * Writes a whole buffer to a descriptor by calling platform::write_some until nothing is left,
 * cutting the accepted bytes off the front each time. An empty buffer succeeds without a call.
 */
#include "platform/write_all.hpp"

#include <cerrno>
#include <string_view>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

namespace lockmere {

Status write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> written = platform::write_some(fd, bytes);
    if (!written) return fail(written.error());
    // A count of zero would leave `bytes` as it was and the loop would never end.
    if (*written == 0) return fail(os_error_text(EIO));
    bytes = bytes.subspan(*written);
  }
  return {};
}

Status write_all(int fd, std::string_view text) {
  return write_all(fd, std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace lockmere
