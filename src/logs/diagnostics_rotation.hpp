#pragma once

#include <cstdint>

#include "app/app_handle.hpp"

namespace lockmere::logs {

// Shifts the generations (3 is deleted, 2 becomes 3, 1 becomes 2, the current file becomes
// 1) when appending `entry_size` bytes would take the current file past the rotation limit.
// Every failure is ignored: a half-done rotation is retried at the next append. The caller
// holds the application's diagnostics lock so that one oversized file is rotated once.
void rotate_diagnostics_if_needed(const AppHandle& app, std::uint64_t entry_size);

}  // namespace lockmere::logs
