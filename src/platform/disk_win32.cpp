#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/disk.hpp"
#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {
namespace {

Result<HANDLE> handle_of(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return fail(errno_error_text(EBADF));
  return handle;
}

// The path of the folder open in `folder_fd` as it is now, so that a folder moved since it
// was opened is still the one meant.
Result<std::wstring> folder_path(int folder_fd) {
  auto folder = handle_of(folder_fd);
  if (!folder) return fail(folder.error());
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(*folder, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return fail(last_win32_error());
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length, L'\0');
  }
}

}  // namespace

Status flush_file_data(int fd) {
  auto file = handle_of(fd);
  if (!file) return fail(file.error());
  if (!FlushFileBuffers(*file)) return fail(last_win32_error());
  return {};
}

// Windows offers no ranged, non-blocking write-back for an ordinary handle (only
// FlushFileBuffers, which waits for the whole file and the device's cache each time), so the
// data goes at the final flush, as it always has.
bool start_writeback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  return false;
}

Status wait_for_writeback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  return {};
}

void drop_cached_range(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

Status flush_folder(int folder_fd) {
  if (auto folder = handle_of(folder_fd); !folder) return fail(folder.error());
  return {};
}

Status flush_file_system(int fd) {
  if (auto file = handle_of(fd); !file) return fail(file.error());
  return {};
}

bool files_need_their_own_flush() {
  return true;
}

Result<bool> rename_no_replace_at(int parent_fd, const std::string& from, const std::string& to) {
  auto parent = folder_path(parent_fd);
  if (!parent) return fail(parent.error());
  const std::wstring source = *parent + L'\\' + to_wide(from);
  const std::wstring target = *parent + L'\\' + to_wide(to);
  // Without MOVEFILE_REPLACE_EXISTING a taken target name fails the move.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return fail(last_win32_error());
  }
  return true;
}

Status rename_into_claimed_name_at(int parent_fd, const std::string& from, const std::string& to) {
  auto renamed = rename_no_replace_at(parent_fd, from, to);
  if (!renamed) return fail(renamed.error());
  return {};
}

Result<std::uint64_t> free_space_at(int folder_fd) {
  auto folder = folder_path(folder_fd);
  if (!folder) return fail(folder.error());
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW((*folder + L'\\').c_str(), &available, nullptr, nullptr)) {
    return fail(last_win32_error());
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace lockmere::platform
