#pragma once

// Whether the tests run under Wine, which stands in for Windows in the cross build's tests
// but lacks a few of its behaviours (a folder's read-only attribute, for one).

#ifdef _WIN32
#include <windows.h>
#endif

namespace lockmere::test {

// Wine exports this from its ntdll; Windows does not.
inline bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace lockmere::test
