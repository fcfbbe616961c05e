#pragma once

// Names from an archive or a selection may hold line feeds and terminal escapes. Quoted
// in a message or a log entry as they are, such a name could end the entry early and
// forge another one after it, or rewrite what a terminal shows.

#include <string>
#include <string_view>

namespace lockmere {

// The text with every C0 control character and DEL written as an escape: "\n", "\r",
// "\t" for the usual three, "\x1b"-style for the rest. Everything else, including
// backslashes and non-ASCII text, is kept as it is.
std::string escape_controls(std::string_view text);

}  // namespace lockmere
