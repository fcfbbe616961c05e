// windows.h must come before the other Windows headers.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "desktop/win32/web_view_data.hpp"

#include <system_error>

#include "app/config.hpp"
#include "platform/error_text.hpp"

namespace lockmere::desktop::win32 {

// For an identifier "a.b" the result is AppData\Local\a.b\WebView2 in the user's profile.
Result<std::filesystem::path> web_view_data_folder() {
  wchar_t* known = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &known);
  if (FAILED(found)) {
    // The buffer is to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(known);
    return fail("Could not find the local application data folder: " +
                platform::win32_error_text(static_cast<unsigned long>(found)));
  }
  std::filesystem::path folder = std::filesystem::path(known) /
                                 std::filesystem::path(std::string(config::kIdentifier)) /
                                 "WebView2";
  // The path has copied the text by now.
  CoTaskMemFree(known);
  std::error_code error;
  // With the error_code form a failure becomes a Result instead of an exception, and a folder that
  // already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Could not create the web view's folder: " + error.message());
  return folder;
}

}  // namespace lockmere::desktop::win32
