/*
 * Creates and renames files through Win32 calls on wide paths, reporting a taken name as an empty
 * optional or false and other failures as the system's text. A new file's handle becomes a C
 * descriptor before it is returned.
 */
#include <fcntl.h>
#include <windows.h>

#include "platform/error_text.hpp"
#include "platform/path_rename.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {

Result<std::optional<UniqueFd>> create_new_file(const std::string& path) {
  win32::HandleOwner file;
  file.handle =
      CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) {
    // Read at once, since a later call may overwrite the thread's last error.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return std::optional<UniqueFd>();
    }
    return fail(win32_error_text(error));
  }
  auto fd = win32::as_descriptor(file, _O_WRONLY);
  if (!fd) return fail(fd.error());
  return std::optional<UniqueFd>(std::move(*fd));
}

Status rename_replacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED, moving a file to another volume fails instead of turning into a
  // copy and a delete.
  if (!MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_win32_error());
  }
  return {};
}

Result<bool> rename_if_free(const std::string& from, const std::string& to) {
  // Leaving out MOVEFILE_REPLACE_EXISTING makes the move fail when the target exists.
  if (MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return fail(win32_error_text(error));
}

std::string name_exists_text() {
  return win32_error_text(ERROR_FILE_EXISTS);
}

}  // namespace lockmere::platform
