/*
 * Returns GetCurrentProcessId's DWORD, which is already an unsigned long.
 */
#include <windows.h>

#include "platform/process_id.hpp"

namespace lockmere::platform {

unsigned long process_id() {
  return GetCurrentProcessId();
}

}  // namespace lockmere::platform
