/*
 * Forwards to platform::errno_error_text; last_os_error must be called before anything else
 * changes errno.
 */
#include "platform/os_error.hpp"

#include <cerrno>

#include "platform/error_text.hpp"

namespace lockmere {

std::string os_error_text(int error_number) {
  return platform::errno_error_text(error_number);
}

std::string last_os_error() {
  return os_error_text(errno);
}

}  // namespace lockmere
