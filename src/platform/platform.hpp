#pragma once

#include <string_view>

#include "common/result.hpp"

namespace lockmere::platform {

// Hands an address to the desktop's default handler (the user's browser for https) and
// returns at once. Failure: "{message} (os error {code})".
Status open_uri(std::string_view uri);

}  // namespace lockmere::platform
