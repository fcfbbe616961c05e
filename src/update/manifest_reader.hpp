#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "update/update.hpp"

namespace lockmere::update {

// Reads `text` as exactly one JSON object holding a release manifest, followed by nothing
// but white space. Member names match exactly, unknown members are ignored, a known member
// given twice or with a value of the wrong type is refused, and `version` is required.
// The error text is the reader's own message ending in "at line L column C".
Result<UpdateManifest> read_update_manifest(std::string_view text);

}  // namespace lockmere::update
