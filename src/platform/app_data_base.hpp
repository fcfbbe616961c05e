#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace lockmere::platform {

// The folder applications keep their per-user data in: $XDG_DATA_HOME (when absolute),
// else ~/.local/share on POSIX; on Windows %APPDATA% (when absolute), else the
// RoamingAppData known folder.
Result<std::filesystem::path> app_data_base();

#ifdef _WIN32
// The RoamingAppData known folder as the shell resolves it for this user.
Result<std::filesystem::path> roaming_app_data_folder();
#endif

}  // namespace lockmere::platform
