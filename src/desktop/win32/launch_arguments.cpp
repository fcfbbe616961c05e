/*
 * Turns the process's command line into full UTF-8 paths in two steps: one splits the line, the
 * other resolves each argument. Resolving depends on the current folder, so it must happen before
 * anything changes that folder.
 */
#include "desktop/win32/launch_arguments.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {

std::vector<std::wstring> command_line_arguments() {
  int count = 0;
  wchar_t** raw = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  // A line that cannot be split counts as a start without files.
  if (raw == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(raw[i]);
  LocalFree(raw);
  return arguments;
}

Result<std::vector<std::string>> paths_from_arguments(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> paths;
  for (const std::wstring& argument : arguments) {
    if (argument.empty()) continue;
    // The first call measures (the length with the terminator), the second fills.
    DWORD needed = GetFullPathNameW(argument.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return fail(platform::last_win32_error());
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(argument.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return fail(platform::last_win32_error());
    // The second count leaves out the terminator: "C:\a" measures 5 and fills 4, so the spare NUL
    // is cut off.
    full.resize(written);
    paths.push_back(platform::to_utf8(full));
  }
  return paths;
}

}  // namespace lockmere::desktop::win32
