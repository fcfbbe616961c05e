#pragma once

#include <optional>
#include <string_view>

namespace lockmere::update {

// The encoding a label names under the WHATWG Encoding Standard ("latin1" -> "windows-1252"),
// as the standard's own encoding name, or nothing for a label it does not know. Labels are
// matched without ASCII case and surrounding ASCII white space.
std::optional<std::string_view> encoding_for_label(std::string_view label);

}  // namespace lockmere::update
