#pragma once

// The native dialogs the page uses: file choosers, a message box and the yes/no question
// behind window.confirm(). All run on the main thread.

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "desktop/bridge_protocol.hpp"

namespace lockmere::desktop {

// Called once with the dialog's answer: a path, a list of paths, or null when cancelled.
using DialogAnswer = std::function<void(nlohmann::json)>;

// Shows an open dialog for several files, one file, or one folder, without blocking. It
// starts in `start_folder` (when that is a folder), else in the home folder.
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      const std::string& start_folder, DialogAnswer answer);

// Shows a save dialog that asks before replacing an existing file, without blocking. A
// default path without a folder starts in `start_folder`, else in the home folder.
void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request,
                      const std::string& start_folder, DialogAnswer answer);

// The folder a dialog should start in next time, after it answered `answer`: the folder
// holding the first chosen file or folder. Empty when nothing was chosen.
std::string folder_of_answer(const nlohmann::json& answer);

// Shows a message box with one button, without blocking; `answer` gets null when closed.
void show_message_box(GtkWindow* parent, const MessageRequest& request, DialogAnswer answer);

// Asks a yes/no question and waits for the answer (the page's confirm() waits too).
bool ask_yes_no(GtkWindow* parent, const char* text);

// Shows a message and waits until it is closed (the page's alert() waits too).
void show_alert(GtkWindow* parent, const char* text);

// A case-insensitive glob for an extension: "lmsecure" -> "*.[lL][mM][sS]...".
std::string extension_pattern(std::string_view extension);

}  // namespace lockmere::desktop
