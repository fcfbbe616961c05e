/*
 * Converts through localtime_r, which fills the caller's own tm, not a shared one.
 */
#include "platform/local_time.hpp"

namespace lockmere::platform {

std::tm local_time_parts(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return parts;
}

}  // namespace lockmere::platform
