#include <windows.h>

#include "platform/error_text.hpp"
#include "platform/private_folder.hpp"

namespace lockmere::platform {

Result<bool> create_owner_only_folder(const std::filesystem::path& folder) {
  // A drive root or a profile folder refuses creation with "access denied" rather than
  // "already exists": look first.
  if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return false;
  return fail(win32_error_text(error));
}

Status require_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_win32_error());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(win32_error_text(ERROR_DIRECTORY));
  return {};
}

}  // namespace lockmere::platform
