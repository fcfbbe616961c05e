#pragma once

// The system's open and save dialogs (the common item dialogs), as the page asks for them
// through the bridge. Each call shows a modal dialog owned by the window and returns when
// the user has answered; call it on the window's thread.

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/result.hpp"
#include "desktop/bridge_protocol.hpp"

namespace lockmere::desktop::win32 {

// Shows an open dialog for several files, one file, or one folder. The answer is what the
// page receives: null when the user cancelled, the chosen path, or the list of chosen paths
// when several files may be chosen. It starts in `start_folder` when that is a folder,
// else where the system remembers this program's last choice. The error is the system's
// text when the dialog could not be shown at all.
Result<nlohmann::json> show_open_dialog(HWND owner, const OpenDialogRequest& request,
                                        const std::string& start_folder);

// Shows a save dialog that asks before replacing an existing file. The default path may be
// a bare name or a folder and a name (either separator); without a usable folder the dialog
// starts in `start_folder`. With a filter, its first extension is added to a name typed
// without one. Answers null when cancelled, else the chosen path.
Result<nlohmann::json> show_save_dialog(HWND owner, const SaveDialogRequest& request,
                                        const std::string& start_folder);

// The folder a dialog should start in next time, after it answered `answer`: the folder
// holding the first chosen file or folder. Empty when nothing was chosen.
std::string folder_of_answer(const nlohmann::json& answer);

// The filter's patterns as the dialog takes them: "*.log;*.txt". Extensions that hold a
// character a pattern cannot carry (separators, wildcards) are left out.
std::wstring filter_patterns(const FileFilter& filter);

}  // namespace lockmere::desktop::win32
