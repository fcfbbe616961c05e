#pragma once

#include <string>

namespace lockmere::cmd {

// Usage and the list of commands with their arguments, results and threads.
std::string help_text();

}  // namespace lockmere::cmd
