#pragma once

// Whether this machine can afford the key derivation a container asks for. A header may
// name any work factor; one far beyond this machine would take hours or more memory than
// it has, and must be told apart from a wrong password.

#include <cstdint>
#include <string>

#include "age/age.hpp"
#include "common/result.hpp"

namespace lockmere::decrypt {

// Containers from faster machines still open: up to this many steps above our own
// calibration (each step doubles time and memory).
inline constexpr int kWorkFactorAllowance = 4;

// The largest work factor this machine accepts: the calibrated one plus the allowance,
// lowered until one scrypt run needs at most half of the physical memory.
int work_factor_limit(const age::WorkFactorCalibration& calibration, std::uint64_t physical_memory);

// Nothing when `log2_n` is within the limit; otherwise the sentence for the user, with the
// memory the derivation needs and an estimate of its time here.
Status check_work_factor(int log2_n, const age::WorkFactorCalibration& calibration,
                         std::uint64_t physical_memory);

// Installed memory in bytes (saturating); 0 when it cannot be read, which sets no limit.
std::uint64_t physical_memory_bytes();

}  // namespace lockmere::decrypt
