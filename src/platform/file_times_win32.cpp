#include <windows.h>

#include <cstdint>

#include "platform/error_text.hpp"
#include "platform/file_times.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {
namespace {

// FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

}  // namespace

Status set_modified_time(int fd, std::int64_t seconds, long nanoseconds) {
  auto file = win32::handle_of(fd);
  if (!file) return fail(file.error());
  // Times before 1601 or beyond what FILETIME counts become its first or last instant.
  constexpr std::int64_t kLastSecond = INT64_MAX / kTicksPerSecond - 1;
  std::int64_t since_1601 = seconds > kLastSecond - kSecondsFrom1601To1970
                                ? kLastSecond
                                : seconds + kSecondsFrom1601To1970;
  if (since_1601 < 0) since_1601 = 0;
  // Zero would mean "leave the time as it is": the first instant is one step later.
  std::int64_t ticks = since_1601 * kTicksPerSecond + nanoseconds / 100;
  if (ticks <= 0) ticks = 1;
  FILE_BASIC_INFO basic{};  // zero leaves a time or the attributes as they are
  basic.LastWriteTime.QuadPart = ticks;
  basic.LastAccessTime.QuadPart = ticks;
  if (!SetFileInformationByHandle(*file, FileBasicInfo, &basic, sizeof basic)) {
    return fail(last_win32_error());
  }
  return {};
}

}  // namespace lockmere::platform
