#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::platform {

// Hands an address to the desktop's default handler (the user's browser for https) and
// returns at once. Failure: "{message} (os error {code})".
Status open_uri(std::string_view uri);

// Opens the file manager on the folder holding `path`, with `path` selected (the desktop's
// FileManager1.ShowItems call on the session bus); when no file manager answers, opens the
// folder with its default handler instead; on Windows, Explorer. Fails without reaching the
// desktop unless `path` is absolute and exists. Blocks until the file manager has answered,
// so it must not run on the window's thread.
Status show_in_folder(const std::filesystem::path& path);

}  // namespace lockmere::platform
