// Opening an address with the user's default handler, through the shell.

#include <string>

#include "platform/browser_request_win32.hpp"
#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {

SHELLEXECUTEINFOW browser_request(const std::wstring& address) {
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof(request);
  // No error dialog: a failure (no browser registered, say) comes back as a value.
  request.fMask = SEE_MASK_FLAG_NO_UI;
  request.hwnd = nullptr;
  request.lpVerb = nullptr;
  request.lpFile = address.c_str();
  request.lpParameters = nullptr;
  request.lpDirectory = nullptr;
  request.nShow = SW_SHOWNORMAL;
  return request;
}

Status open_uri(std::string_view uri) {
  // The shell runs a program when handed its path; only web addresses go through here.
  if (!uri.starts_with("https://") && !uri.starts_with("http://"))
    return fail(win32_error_text(ERROR_INVALID_PARAMETER));
  const std::wstring address = to_wide(uri);
  SHELLEXECUTEINFOW request = browser_request(address);
  if (!ShellExecuteExW(&request)) return fail(last_win32_error());
  return {};
}

}  // namespace lockmere::platform
