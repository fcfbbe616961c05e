#include "platform/time_stamps.hpp"

#include <cstdio>

#include "platform/local_time.hpp"

namespace lockmere {
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The local time of `when` in `format`, which takes the day, the month's English
// abbreviation, the year, the hour, the minute and the second in that order.
std::string format_stamp(std::time_t when, const char* format) {
  const std::tm t = platform::local_time_parts(when);
  char text[64];
  std::snprintf(text, sizeof text, format, t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

std::string format_log_timestamp(std::time_t when) {
  return format_stamp(when, "%02d-%s-%04d %02d:%02d:%02d");
}

std::string log_timestamp_now() {
  return format_log_timestamp(std::time(nullptr));
}

std::string format_name_stamp(std::time_t when) {
  return format_stamp(when, "%02d-%s-%04d_%02d-%02d-%02dhrs");
}

std::string name_stamp_now() {
  return format_name_stamp(std::time(nullptr));
}

}  // namespace lockmere
