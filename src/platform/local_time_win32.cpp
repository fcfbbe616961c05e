/*
 * Converts through localtime_s, which takes the destination first, unlike localtime_r.
 */
#include "platform/local_time.hpp"

namespace lockmere::platform {

std::tm local_time_parts(std::time_t when) {
  std::tm parts{};
  localtime_s(&parts, &when);
  return parts;
}

}  // namespace lockmere::platform
