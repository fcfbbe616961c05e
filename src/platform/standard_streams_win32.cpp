/*
 * Switches the three standard descriptors to binary mode and reads raw bytes from standard input.
 * In text mode the C runtime would turn CR LF into LF and take Ctrl+Z for the end of input, so the
 * switch has to come before the first read.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/error_text.hpp"
#include "platform/standard_streams.hpp"

namespace lockmere::platform {

void use_binary_standard_streams() {
  for (const int fd : {kStandardInput, kStandardOutput, kStandardError}) {
    (void)_setmode(fd, _O_BINARY);
  }
}

Result<std::size_t> read_standard_input(std::span<char> buffer) {
  // _read takes an unsigned int count.
  const auto count = static_cast<unsigned int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int got = _read(kStandardInput, buffer.data(), count);
  if (got < 0) return fail(errno_error_text(errno));
  // Zero means the end of the input, or that `buffer` was empty.
  return static_cast<std::size_t>(got);
}

}  // namespace lockmere::platform
