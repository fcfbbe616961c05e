// The scrypt work factor is measured on the machine that runs the program, so that key
// derivation takes about a second wherever it happens.
//
// The probe is timed on this thread's CPU clock rather than the wall clock: a machine that
// happens to be busy at the moment of calibration would otherwise measure a slow probe, pick
// a weak work factor for the file it is encrypting, and (when decrypting) lower the limit far
// enough to refuse files written while it was idle.

#include <time.h>

#include <chrono>

#include "age/age.hpp"
#include "age/crypto.hpp"

namespace lockmere::age {
namespace {

constexpr int kStartLog2N = 10;
constexpr int kMaxLog2N = 63;
constexpr int kUnmeasurableLog2N = 18;

// CPU time consumed by the calling thread.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock, duration>;
  static time_point now() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

}  // namespace

WorkFactorCalibration measure_work_factor() {
  using Clock = ThreadCpuClock;
  constexpr std::string_view kProbePassphrase = "calibration";
  constexpr std::uint8_t kProbeSalt[16] = {};
  SecretBytes<32> out;
  // Without a measurement, the fallback is taken to cost about a second like any other.
  const WorkFactorCalibration kUnmeasurable{kUnmeasurableLog2N, std::chrono::seconds(1)};

  int log2_n = kStartLog2N;
  std::chrono::nanoseconds elapsed{0};
  while (elapsed.count() == 0) {
    const Clock::time_point start = Clock::now();
    if (!scrypt(kProbePassphrase, kProbeSalt, log2_n, out.span())) return kUnmeasurable;
    const Clock::time_point end = Clock::now();
    if (end < start) return kUnmeasurable;
    elapsed = end - start;
    if (elapsed.count() == 0) {
      if (log2_n >= kMaxLog2N) return kUnmeasurable;
      ++log2_n;
    }
  }
  // Each step doubles the cost of scrypt.
  while (elapsed < std::chrono::seconds(1) && log2_n < kMaxLog2N) {
    ++log2_n;
    elapsed *= 2;
  }
  return {log2_n, elapsed};
}

int calibrate_work_factor() {
  return measure_work_factor().log2_n;
}

std::uint64_t scrypt_memory_bytes(int log2_n) {
  // 128 * r bytes per element of the main array, N elements; the block buffer adds 128 * r.
  constexpr std::uint64_t kBlockBytes = 128 * 8;
  if (log2_n < 0) return kBlockBytes;
  if (log2_n >= 64 - 10) return UINT64_MAX;
  return kBlockBytes * ((std::uint64_t{1} << log2_n) + 1);
}

}  // namespace lockmere::age
