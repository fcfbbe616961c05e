#include <cstring>

#include "platform/error_text.hpp"

namespace lockmere::platform {

std::string errno_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace lockmere::platform
