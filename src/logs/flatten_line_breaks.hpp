#pragma once

#include <string>
#include <string_view>

namespace lockmere::logs {

// Replaces every carriage return and every line feed by one space each (CR LF becomes two
// spaces), so a value can never start a new line or a new entry.
std::string flatten_line_breaks(std::string_view text);

}  // namespace lockmere::logs
