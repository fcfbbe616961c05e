#pragma once

// The program's command-line arguments in UTF-8. On Windows the `argv` that main receives
// is in the ANSI code page, which cannot hold every name, so the arguments are taken from
// the wide command line instead.

#include <string>
#include <vector>

namespace lockmere::platform {

// The arguments after the program's name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace lockmere::platform
