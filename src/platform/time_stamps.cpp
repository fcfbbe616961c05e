#include "platform/time_stamps.hpp"

#include <cstdio>

#include "platform/local_time.hpp"

namespace lockmere {
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm local_tm(std::time_t when) {
  return platform::local_time_parts(when);
}

}  // namespace

std::string format_log_timestamp(std::time_t when) {
  std::tm t = local_tm(when);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", t.tm_mday, kMonths[t.tm_mon],
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string log_timestamp_now() {
  return format_log_timestamp(std::time(nullptr));
}

std::string format_name_stamp(std::time_t when) {
  std::tm t = local_tm(when);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%s-%04d_%02d-%02d-%02dhrs", t.tm_mday, kMonths[t.tm_mon],
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string name_stamp_now() {
  return format_name_stamp(std::time(nullptr));
}

}  // namespace lockmere
