/*
 * Builds GTK dialogs in two styles. The file choosers and the message box are shown and return at
 * once: their answer callback travels on the heap as signal data, and the response handler takes
 * it back, disposes of the dialog and then calls it. The yes/no question and the alert instead run
 * a nested main loop until the user responds. Choosers start in a folder the caller passes in, and
 * folder_of_answer() derives such a folder from an earlier answer.
 */
#include "desktop/gtk/shell_dialogs.hpp"

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "app/config.hpp"
#include "desktop/dialog_answer.hpp"

namespace lockmere::desktop {
namespace {

using nlohmann::json;

// Takes ownership of a GLib string and frees it even if copying throws; null becomes an empty
// string.
std::string take_gchar(gchar* text) {
  std::unique_ptr<gchar, decltype(&g_free)> owned(text, &g_free);
  return owned ? std::string(owned.get()) : std::string();
}

// What an open or save dialog gives back once the user has answered.
json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  // A single choice gives a string, or null when GTK has no filename for it; a multiple choice
  // gives an array, even for one file.
  if (!multiple) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    return path == nullptr ? json(nullptr) : json(take_gchar(path));
  }
  json paths = json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.push_back(take_gchar(static_cast<gchar*>(item->data)));
  }
  // Frees only the list nodes, because take_gchar() has already freed each name.
  g_slist_free(files);
  return paths;
}

// Keeps the answer callback with the dialog until its one response.
struct PendingDialog {
  DialogAnswer answer;
  bool multiple = false;
};

// Takes back the PendingDialog that run_chooser() handed to the signal, so it is freed on every
// way out. The result stays null unless the user accepted.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    result = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
  }
  // Drops the reference held since the chooser was created. The paths are already copied out, so
  // the answer needs nothing from the dialog.
  g_object_unref(dialog);
  pending->answer(std::move(result));
}

void run_chooser(GtkFileChooserNative* chooser, DialogAnswer answer, bool multiple) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Owned by the signal connection until on_chooser_response() frees it, since this function
  // returns while the dialog is still open.
  auto* pending = new PendingDialog{std::move(answer), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::string or_default(const std::string& text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// The last folder the user chose from, else the home folder. Without this GTK starts in
// "Recent", where a typed path cannot be chosen.
void start_in(GtkFileChooser* chooser, const std::string& start_folder) {
  // A remembered folder may have been removed since, so it is tested each time a dialog opens.
  const bool usable =
      !start_folder.empty() && g_file_test(start_folder.c_str(), G_FILE_TEST_IS_DIR);
  gtk_file_chooser_set_current_folder(chooser, usable ? start_folder.c_str() : g_get_home_dir());
}

}  // namespace

// Letters become two-case sets, glob characters are escaped to match literally, and the rest is
// copied: "7z" gives "*.7[zZ]".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Cuts the first path at its last slash: "/home/a/b.txt" gives "/home/a". For "/b.txt" the slash
// is at 0 and the cut would be empty, so "/" is returned instead.
std::string folder_of_answer(const nlohmann::json& answer) {
  const std::string* first = first_answered_path(answer);
  if (!first) return {};
  const std::string& path = *first;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      const std::string& start_folder, DialogAnswer answer) {
  const bool folder = request.directory;
  const std::string title = or_default(request.title, folder ? "Choose a folder" : "Choose files");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  // One folder only: a folder chooser never returns a list.
  const bool multiple = request.multiple && !folder;
  // The same flag goes to run_chooser(), so the shape of the answer matches what the dialog lets
  // the user select.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  start_in(GTK_FILE_CHOOSER(chooser), start_folder);
  run_chooser(chooser, std::move(answer), multiple);
}

void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request,
                      const std::string& start_folder, DialogAnswer answer) {
  const std::string title = or_default(request.title, "Save");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  gtk_file_chooser_set_local_only(file_chooser, TRUE);

  // A default path may be a bare name or a folder and a name.
  const std::string& proposed = request.default_path;
  // For example, "/home/a/x.txt" opens "/home/a" and proposes "x.txt", while a bare "x.txt" opens
  // start_folder.
  const auto slash = proposed.find_last_of('/');
  if (slash == std::string::npos) {
    start_in(file_chooser, start_folder);
    if (!proposed.empty()) gtk_file_chooser_set_current_name(file_chooser, proposed.c_str());
  } else {
    const std::string folder = slash == 0 ? "/" : proposed.substr(0, slash);
    // A missing folder falls back to start_folder, and start_in() falls back from there to home;
    // the proposed name is kept either way.
    start_in(file_chooser, g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) ? folder : start_folder);
    gtk_file_chooser_set_current_name(file_chooser, proposed.substr(slash + 1).c_str());
  }

  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    for (const std::string& extension : request.filter->extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(file_chooser, filter);  // takes the floating reference
  }
  run_chooser(chooser, std::move(answer), false);
}

// The callback moves to the heap because this returns before the user responds. Closing the box
// also emits a response, so the handler runs then too.
void show_message_box(GtkWindow* parent, const MessageRequest& request, DialogAnswer answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", request.text.c_str());
  const std::string title = or_default(request.title, std::string(config::kProductName).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
                     std::unique_ptr<DialogAnswer> done(static_cast<DialogAnswer*>(data));
                     gtk_widget_destroy(GTK_WIDGET(self));
                     (*done)(nullptr);
                   }),
                   new DialogAnswer(std::move(answer)));
  gtk_widget_show(dialog);
}

// The nested loop keeps dispatching other events and queued tasks before this returns. Only the
// Yes button gives true; closing the box counts as no.
bool ask_yes_no(GtkWindow* parent, const char* text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_YES_NO, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_YES;
}

// The response is ignored, since an alert has only one outcome. Passing the text through "%s"
// keeps its percent signs literal.
void show_alert(GtkWindow* parent, const char* text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace lockmere::desktop
