#pragma once

#include <string>

namespace lockmere {

// The operating system's own message for an errno value, in the form
// "{message} (os error {code})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// os_error_text(errno) for the failure that just happened.
std::string last_os_error();

}  // namespace lockmere
