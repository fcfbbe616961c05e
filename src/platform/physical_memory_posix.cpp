/*
 * Multiplies the system's page count by its page size.
 */
#include <unistd.h>

#include <cstdint>

#include "platform/physical_memory.hpp"

namespace lockmere::platform {

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which must not reach the unsigned casts.
  if (pages <= 0 || page_size <= 0) return 0;
  const auto count = static_cast<std::uint64_t>(pages);
  const auto size = static_cast<std::uint64_t>(page_size);
  // Dividing first detects overflow without wrapping; too large a product becomes UINT64_MAX.
  return count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

}  // namespace lockmere::platform
