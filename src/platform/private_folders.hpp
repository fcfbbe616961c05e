#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace lockmere {

// Creates `folder` and any missing parents, each new one readable by its owner only
// (0700): the application's data holds the paths of everything the user worked on.
// Folders that already exist keep their permissions. Fails with the system's message,
// also when the path exists but is not a folder.
Status create_private_folders(const std::filesystem::path& folder);

}  // namespace lockmere
