#include <cstdlib>

#include "app/app_handle.hpp"
#include "app/config.hpp"
#include "common/private_folder.hpp"

namespace lockmere {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore a relative or empty XDG_DATA_HOME.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
      return fail("Could not find the home folder: HOME is not set");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  std::filesystem::path folder = base / identifier;
  if (Status made = create_private_folders(folder); !made) return fail(made.error());
  return folder;
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  return resolve_app_data_dir(config::kIdentifier);
}

}  // namespace lockmere
