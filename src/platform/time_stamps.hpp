#pragma once

#include <ctime>
#include <string>

namespace lockmere {

// "07-Mar-2025 14:05:09": log entries and export headers. Months are English
// whatever the user's locale.
std::string format_log_timestamp(std::time_t when);
std::string log_timestamp_now();

// "07-Mar-2025_14-05-09hrs": bundle and restore folder names.
std::string format_name_stamp(std::time_t when);
std::string name_stamp_now();

}  // namespace lockmere
