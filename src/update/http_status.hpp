#pragma once

#include <string>

namespace lockmere::update {

// The status code, one space and its standard reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of the phrase for codes that have none.
std::string status_text(long code);

}  // namespace lockmere::update
