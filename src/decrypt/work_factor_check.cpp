/*
 * Decides whether one scrypt run at a container's work factor is affordable on this machine. The
 * limit starts from the calibrated factor and comes down until the memory fits. A factor above it
 * fails with a sentence that gives the memory and the estimated time.
 */
#include "decrypt/work_factor_check.hpp"

#include <chrono>
#include <cmath>

#include "app/progress.hpp"
#include "platform/physical_memory.hpp"

namespace lockmere::decrypt {
namespace {

bool fits_in_memory(int log2_n, std::uint64_t physical_memory) {
  return physical_memory == 0 || age::scrypt_memory_bytes(log2_n) <= physical_memory / 2;
}

// Each step above the calibrated work factor doubles the time of one run.
std::chrono::nanoseconds estimated_time(int log2_n, const age::WorkFactorCalibration& calibration) {
  // A calibration of 1 second at 18 gives 16 seconds at 22, since 2^4 is 16; a factor below 18
  // gives a negative exponent and so a shorter time.
  const double seconds = std::chrono::duration<double>(calibration.estimated_time).count() *
                         std::exp2(log2_n - calibration.log2_n);
  // Kept within what a nanosecond count holds (about 290 years).
  constexpr double kLongest = 9.0e9;
  // The cap comes before the cast because converting a double too large for the integer count is
  // undefined behaviour.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::min(seconds, kLongest)));
}

}  // namespace

int work_factor_limit(const age::WorkFactorCalibration& calibration,
                      std::uint64_t physical_memory) {
  // Calibrated at 18, the search starts at 22 and tries 21 if 22 needs too much memory. It stops
  // at 1 even when that does not fit.
  int limit = calibration.log2_n + kWorkFactorAllowance;
  while (limit > 1 && !fits_in_memory(limit, physical_memory)) --limit;
  return limit;
}

Status check_work_factor(int log2_n, const age::WorkFactorCalibration& calibration,
                         std::uint64_t physical_memory) {
  if (log2_n <= work_factor_limit(calibration, physical_memory)) return {};
  return fail("This file needs more key-derivation work than this computer allows: about " +
              format_size(age::scrypt_memory_bytes(log2_n)) + " of memory and " +
              format_duration(estimated_time(log2_n, calibration)) + " of computing.");
}

std::uint64_t physical_memory_bytes() {
  return platform::physical_memory_bytes();
}

}  // namespace lockmere::decrypt
