#include <cstdlib>

#include "platform/app_data_base.hpp"

namespace lockmere::platform {

Result<std::filesystem::path> app_data_base() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore a relative or empty XDG_DATA_HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    return fail("Could not find the home folder: HOME is not set");
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace lockmere::platform
