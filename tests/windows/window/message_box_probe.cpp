// Test helper run under Wine: starts a program on a desktop of its own, waits for a
// message box with the given title there, prints the box's text (UTF-8), answers it with
// OK, and waits for the program to end. Prints "status <code>" on the first line, then the
// text. Exit status 0 when a box was answered and the program ended, 1 when no box
// appeared or the program did not end within the time given in milliseconds, 2 on misuse.
//   message_box_probe.exe TITLE TIMEOUT_MS PROGRAM [ARG...]
//
// A desktop of its own, because the session's default desktop belongs to the Wine server,
// which the test stage starts without a display.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/windows_command_line.hpp"

namespace {

using lockmere::test::quoted;

struct Search {
  const wchar_t* title;
  HWND found = nullptr;
};

BOOL CALLBACK look_at(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t type[64] = {};
  wchar_t title[256] = {};
  GetClassNameW(window, type, 64);
  GetWindowTextW(window, title, 256);
  // "#32770" is the dialog class message boxes use.
  if (std::wstring(type) == L"#32770" && std::wstring(title) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}


}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: message_box_probe TITLE TIMEOUT_MS PROGRAM [ARG...]\n");
    return 2;
  }
  const DWORD limit = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  wchar_t desktop_name[] = L"lockmere-probe";
  HDESK desktop = CreateDesktopW(desktop_name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    std::fprintf(stderr, "message_box_probe: no desktop of its own (%lu)\n", GetLastError());
    return 2;
  }

  std::wstring command_line = quoted(argv[3]);
  for (int i = 4; i < argc; ++i) command_line += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop_name;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[3], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "message_box_probe: cannot start the program (%lu)\n", GetLastError());
    return 2;
  }
  CloseHandle(process.hThread);

  Search search{argv[1]};
  const DWORD start = GetTickCount();
  while (search.found == nullptr && GetTickCount() - start < limit) {
    EnumDesktopWindows(desktop, look_at, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      // A program that ends without a box is answered at once.
      if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    }
  }
  std::wstring text;
  if (search.found != nullptr) {
    // The box's text is its static control, id 0xFFFF.
    wchar_t buffer[4096] = {};
    GetDlgItemTextW(search.found, 0xFFFF, buffer, 4096);
    text = buffer;
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  const DWORD left = GetTickCount() - start < limit ? limit - (GetTickCount() - start) : 0;
  const bool ended = WaitForSingleObject(process.hProcess, left + 10000) == WAIT_OBJECT_0;
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  std::printf("status %lu\n%s", ended ? status : 259ul, utf8(text).c_str());
  std::fflush(stdout);
  return search.found != nullptr && ended ? 0 : 1;
}
