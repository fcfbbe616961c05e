#pragma once

// Keeps a file that is written front to back moving towards the disk while it is written.
// Left alone, the system gathers gigabytes of dirty pages and the final flush then waits
// seconds for them after the work is done; pushed along in steps, the flush finds only the
// last step or two. Durability still rests on that final flush.

#include <cstdint>

#include "common/result.hpp"

namespace lockmere::files {

// The step in which write-back is started and waited for.
inline constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;

enum class AfterWriteback { keep_cached, drop_cached };

// Call after the bytes [from, to) of `fd` were written, writes going front to back. For
// every step boundary the write crossed, starts writing back the step just completed and
// waits for the one before it (so one step is always in flight, and a disk slower than
// the writer holds the writer back instead of piling up dirty pages); with drop_cached,
// that older step's pages then leave the cache. Fails only when the system reports that
// data could not be written.
Status push_towards_disk(int fd, std::uint64_t from, std::uint64_t to, AfterWriteback after);

}  // namespace lockmere::files
