#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::update {

// Decodes `bytes` in the named encoding (an encoding name of the WHATWG Encoding Standard,
// as encoding_for_label gives it) to UTF-8. Malformed or unmapped input becomes U+FFFD;
// a byte-order mark is not treated specially here. Fails only if the converter is missing.
Result<std::string> decode_as(std::string_view encoding, std::string_view bytes);

}  // namespace lockmere::update
