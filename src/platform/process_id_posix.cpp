/*
 * Returns getpid's result, cast to the unsigned type of the shared declaration.
 */
#include <unistd.h>

#include "platform/process_id.hpp"

namespace lockmere::platform {

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

}  // namespace lockmere::platform
