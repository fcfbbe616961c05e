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
  // %APPDATA% first: Windows sets it to the same roaming folder for every session, and the
  // tests point it at a temporary folder. The known folder when it is missing or relative.
  const wchar_t* roaming = _wgetenv(L"APPDATA");
  if (roaming != nullptr && std::filesystem::path(roaming).is_absolute())
    return std::filesystem::path(roaming);
  return roaming_app_data_folder();
}

Result<std::filesystem::path> roaming_app_data_folder() {
  wchar_t* known = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known);
  if (FAILED(found)) {
    CoTaskMemFree(known);
    return fail("Could not find the roaming application data folder: " +
                win32_error_text(static_cast<unsigned long>(found)));
  }
  std::filesystem::path base(known);
  CoTaskMemFree(known);
  return base;
}

}  // namespace lockmere::platform
