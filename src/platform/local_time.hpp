#pragma once

#include <ctime>

namespace lockmere::platform {

// The calendar parts of `when` in the user's time zone (thread-safe).
std::tm local_time_parts(std::time_t when);

}  // namespace lockmere::platform
