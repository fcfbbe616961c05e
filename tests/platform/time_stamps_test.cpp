#include "platform/time_stamps.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace lockmere {
namespace {

void use_utc() {
#ifdef _WIN32
  _putenv_s("TZ", "UTC0");  // the C runtime wants the offset spelled out
  _tzset();
#else
  setenv("TZ", "UTC", 1);
  tzset();
#endif
}

TEST(LocalTime, EnglishMonthsWhateverTheLocale) {
  use_utc();
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the format must not care
  const std::time_t march = 1741356309;   // 2025-03-07 14:05:09 UTC
  EXPECT_EQ(format_log_timestamp(march), "07-Mar-2025 14:05:09");
  EXPECT_EQ(format_name_stamp(march), "07-Mar-2025_14-05-09hrs");
  EXPECT_EQ(format_name_stamp(1765707072), "14-Dec-2025_10-11-12hrs");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace lockmere
