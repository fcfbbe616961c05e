/*
 * Asks Windows for its memory totals and returns the physical one.
 */
#include <windows.h>

#include "platform/physical_memory.hpp"

namespace lockmere::platform {

std::uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the size is set first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace lockmere::platform
