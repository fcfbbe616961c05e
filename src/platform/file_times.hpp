#pragma once

// Setting a restored file's modification time from the one its archive entry recorded.

#include <cstdint>

#include "common/result.hpp"

namespace lockmere::platform {

// Sets the open file's last access and modification time to `seconds` since 1970-01-01
// UTC plus `nanoseconds` (POSIX: futimens; Windows: in steps of 100 ns, the file's last
// write and access times). Fails with the system's message.
Status set_modified_time(int fd, std::int64_t seconds, long nanoseconds);

}  // namespace lockmere::platform
