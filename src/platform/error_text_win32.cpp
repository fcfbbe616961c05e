/*
 * Builds one message form from C runtime and Win32 error codes; the number is appended even when
 * the system has no text for it.
 */
#include <windows.h>

#include <cstring>

#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {

std::string errno_error_text(int error_number) {
  char buffer[256];
  if (strerror_s(buffer, sizeof buffer, error_number) != 0) buffer[0] = '\0';
  return std::string(buffer) + " (os error " + std::to_string(error_number) + ")";
}

std::string win32_error_text(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the text, so it must go back through LocalFree once copied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  return to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

// Call this directly after the failure, since another system call may change the thread's last
// error.
std::string last_win32_error() {
  return win32_error_text(GetLastError());
}

}  // namespace lockmere::platform
