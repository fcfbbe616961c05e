#pragma once

// Changing this process's environment from a test, the same way on every system.

#include <stdlib.h>

#include <string>

namespace lockmere::test {

// The variable that names the user's home folder: HOME on POSIX, USERPROFILE on Windows.
#ifdef _WIN32
inline constexpr const char* kHomeVariable = "USERPROFILE";
#else
inline constexpr const char* kHomeVariable = "HOME";
#endif

inline bool set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
  return ::_putenv_s(name, value.c_str()) == 0;
#else
  return ::setenv(name, value.c_str(), 1) == 0;
#endif
}

inline bool unset_environment(const char* name) {
#ifdef _WIN32
  return ::_putenv_s(name, "") == 0;  // an empty value removes the variable
#else
  return ::unsetenv(name) == 0;
#endif
}

}  // namespace lockmere::test
