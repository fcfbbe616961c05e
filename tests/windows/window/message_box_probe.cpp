// Test helper run under Wine beside lockmere.exe: waits for a message box titled by the
// first argument, prints its text (UTF-8) and answers it with OK. Exit status 0 when a box
// was found and answered, 1 when none appeared within the time given in milliseconds.
//   message_box_probe.exe TITLE TIMEOUT_MS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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
  if (argc != 3) {
    std::fprintf(stderr, "usage: message_box_probe TITLE TIMEOUT_MS\n");
    return 2;
  }
  Search search{argv[1]};
  const DWORD limit = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const DWORD start = GetTickCount();
  while (search.found == nullptr) {
    EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) break;
    if (GetTickCount() - start > limit) return 1;
    Sleep(100);
  }
  // The box's text is its static control, id 0xFFFF.
  wchar_t text[4096] = {};
  GetDlgItemTextW(search.found, 0xFFFF, text, 4096);
  std::fputs(utf8(text).c_str(), stdout);
  std::fflush(stdout);
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}
