// windows.h must come before the other Windows headers.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>

#include "platform/app_data_base.hpp"
#include "platform/error_text.hpp"

namespace lockmere::platform {

Result<std::filesystem::path> app_data_base() {
  // The environment's value first, as every Windows program honours it (tests point it at a
  // temporary folder); the shell's known folder when it is missing or relative.
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local != nullptr && std::filesystem::path(local).is_absolute())
    return std::filesystem::path(local);
  wchar_t* known = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known);
  if (FAILED(found)) {
    CoTaskMemFree(known);
    return fail("Could not find the local application data folder: " +
                win32_error_text(static_cast<unsigned long>(found)));
  }
  std::filesystem::path base(known);
  CoTaskMemFree(known);
  return base;
}

}  // namespace lockmere::platform
