/*
 * Puts the one given time in both slots futimens reads, access first and modification second.
 */
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/error_text.hpp"
#include "platform/file_times.hpp"

namespace lockmere::platform {

Status set_modified_time(int fd, std::int64_t seconds, long nanoseconds) {
  timespec when{};
  when.tv_sec = static_cast<time_t>(seconds);
  // Must be 0 to 999,999,999, apart from futimens' special values.
  when.tv_nsec = nanoseconds;
  const timespec times[2] = {when, when};
  if (::futimens(fd, times) != 0) return fail(errno_error_text(errno));
  return {};
}

}  // namespace lockmere::platform
