#pragma once

// The size of what a path holds: the selection before it is encrypted, and the folder a
// container was restored into.

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace lockmere::files {

// The total size of all files, links followed. Counts saturate instead of wrapping.
Result<std::uint64_t> measure_input_size(const std::string& path);

}  // namespace lockmere::files
