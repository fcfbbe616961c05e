/*
 * Reads standard input straight from its descriptor, without stdio buffering.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/standard_streams.hpp"

namespace lockmere::platform {

void use_binary_standard_streams() {}

Result<std::size_t> read_standard_input(std::span<char> buffer) {
  while (true) {
    const ssize_t got = ::read(kStandardInput, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR means a signal came before any byte was read, so trying again loses nothing.
    if (errno != EINTR) return fail(errno_error_text(errno));
  }
}

}  // namespace lockmere::platform
