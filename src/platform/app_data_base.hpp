#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace lockmere::platform {

// The folder applications keep their per-user data in: $XDG_DATA_HOME (when absolute),
// else ~/.local/share on POSIX; %LOCALAPPDATA% on Windows.
Result<std::filesystem::path> app_data_base();

}  // namespace lockmere::platform
