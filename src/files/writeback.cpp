#include "files/writeback.hpp"

#include "platform/disk.hpp"

namespace lockmere::files {

Status push_towards_disk(int fd, std::uint64_t from, std::uint64_t to, AfterWriteback after) {
  // The first step boundary after `from`, up to the last one at or before `to`.
  for (std::uint64_t boundary = (from / kWritebackStep + 1) * kWritebackStep; boundary <= to;
       boundary += kWritebackStep) {
    if (!platform::start_writeback(fd, boundary - kWritebackStep, kWritebackStep)) continue;
    if (boundary < 2 * kWritebackStep) continue;
    const std::uint64_t older = boundary - 2 * kWritebackStep;
    if (auto waited = platform::wait_for_writeback(fd, older, kWritebackStep); !waited) {
      return waited;
    }
    if (after == AfterWriteback::drop_cached) {
      platform::drop_cached_range(fd, older, kWritebackStep);
    }
  }
  return {};
}

}  // namespace lockmere::files
