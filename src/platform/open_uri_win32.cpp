// Opening an address with the user's default handler, through the shell.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {

Status open_uri(std::string_view uri) {
  // The shell runs a program when handed its path; only web addresses go through here.
  if (!uri.starts_with("https://") && !uri.starts_with("http://"))
    return fail(win32_error_text(ERROR_INVALID_PARAMETER));
  const std::wstring address = to_wide(uri);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof(request);
  // No error dialogs: a failure comes back as a value. Nothing waits for the handler.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"open";
  request.lpFile = address.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return fail(last_win32_error());
  return {};
}

}  // namespace lockmere::platform
