#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace lockmere::platform {

// Creates one folder that only its owner may use (POSIX: mode 0700; Windows: the folder
// inherits the owner-only access of the user's profile it is created in). Returns true when
// it was created, false when something already existed under that name.
Result<bool> create_owner_only_folder(const std::filesystem::path& folder);

// Succeeds when `path` is a folder (following links); "Not a directory" when it is not.
Status require_folder(const std::filesystem::path& path);

}  // namespace lockmere::platform
