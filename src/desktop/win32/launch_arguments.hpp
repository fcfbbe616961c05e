#pragma once

// The files a start of the program was asked to open (`lockmere.exe FILE...`, or the
// shell opening a .lmsecure file), as the full UTF-8 paths the rest of the program uses.

#include <string>
#include <vector>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

// The program's arguments after its own name, read from the UTF-16 command line (never
// the narrow one, whose code page may not hold every letter of a name).
std::vector<std::wstring> command_line_arguments();

// Each argument as a full path: a relative one is resolved against this process's current
// folder now, as another process (the first instance) resolves against its own. Names
// keep every UTF-16 unit (see platform/wide_text.hpp). Empty arguments are left out; an
// argument that cannot be made a full path fails with the system's text.
Result<std::vector<std::string>> paths_from_arguments(const std::vector<std::wstring>& arguments);

}  // namespace lockmere::desktop::win32
