#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

// The web view's own profile (local storage, caches): "{identifier}\WebView2" under the
// user's local application data, created when missing. It stays on this computer; the
// logs follow the user in the roaming folder.
Result<std::filesystem::path> web_view_data_folder();

}  // namespace lockmere::desktop::win32
