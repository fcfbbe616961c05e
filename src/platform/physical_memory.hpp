#pragma once

#include <cstdint>

namespace lockmere::platform {

// The machine's installed memory in bytes, or 0 when the system does not tell.
std::uint64_t physical_memory_bytes();

}  // namespace lockmere::platform
