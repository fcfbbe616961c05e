/*
 * Creates a folder path one part at a time from the top, then checks the whole.
 */
#include "platform/private_folders.hpp"

#include "platform/private_folder.hpp"

namespace lockmere {

Status create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : folder.lexically_normal()) {
    if (part.empty()) continue;  // the empty name after a trailing slash
    prefix /= part;
    // False is no error here: for /a/b the prefixes are /, /a and /a/b, and / already exists.
    if (Result<bool> made = platform::create_owner_only_folder(prefix); !made)
      return fail(made.error());
  }
  return platform::require_folder(folder);
}

}  // namespace lockmere
