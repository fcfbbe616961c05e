/*
 * Runs the common item dialogs and turns their results into JSON for the page. Both kinds go
 * through the same order: join the apartment, create the dialog with its options and title, pick
 * the start folder, show it, then read the chosen items. The apartment object is declared before
 * the dialog pointer in each function, so the dialog is released before the thread leaves COM. A
 * cancelled dialog is a successful null answer, while failed calls that matter to the answer come
 * back as errors.
 */
#include "desktop/win32/file_dialogs.hpp"

// After windows.h, which they need.
#include <shobjidl.h>

#include <optional>
#include <string_view>
#include <vector>

#include "desktop/dialog_answer.hpp"
#include "desktop/win32/com_apartment.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

using nlohmann::json;
using platform::to_utf8;
using platform::to_wide;

// Show() reports a cancel as a failure code, 0x800704C7 (Win32 error 1223), so callers compare
// with this before they test FAILED.
constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

std::wstring or_default(const std::string& text, const wchar_t* fallback) {
  return text.empty() ? std::wstring(fallback) : to_wide(text);
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path would
  // pass for a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The page joins folder and name with "/"; the shell parses only "\\" reliably.
std::wstring windows_separators(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Opens the dialog in `folder` when it is one; otherwise the dialog keeps its own choice.
void start_in(IFileDialog* dialog, std::wstring folder) {
  folder = windows_separators(std::move(folder));
  // "C:" alone would name the drive's current folder; its root is meant.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  // Nothing from here on is reported: a start folder that cannot be used must not keep the dialog
  // from opening.
  if (folder.empty() || !is_folder(folder)) return;
  ComPtr<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                            item.put_void()))) {
    dialog->SetFolder(item.get());
  }
}

Result<std::string> file_system_path(IShellItem* item) {
  // GetDisplayName allocates the text and leaves it to the caller, hence the copy and the
  // CoTaskMemFree.
  wchar_t* raw = nullptr;
  const HRESULT got = item->GetDisplayName(SIGDN_FILESYSPATH, &raw);
  if (FAILED(got)) return fail(hresult_text(got));
  std::string path = to_utf8(raw);
  CoTaskMemFree(raw);
  return path;
}

// Only items with a path in the file system: no libraries, no network places without one.
Status add_options(IFileDialog* dialog, FILEOPENDIALOGOPTIONS wanted) {
  FILEOPENDIALOGOPTIONS options = 0;
  // SetOptions replaces the whole set, so the current options are read first and added to;
  // otherwise the dialog's defaults would be lost.
  HRESULT result = dialog->GetOptions(&options);
  if (SUCCEEDED(result)) result = dialog->SetOptions(options | wanted | FOS_FORCEFILESYSTEM);
  if (FAILED(result)) return fail(hresult_text(result));
  return {};
}

// A new dialog of class `clsid`, with `options` added and `title` shown, in the apartment
// `com` opened (which must outlive it).
template <class Dialog>
Result<ComPtr<Dialog>> make_dialog(const ComApartment& com, const CLSID& clsid, const IID& iid,
                                   FILEOPENDIALOGOPTIONS options, const std::wstring& title) {
  // Asked before anything is created, so that a thread in the wrong apartment gets ready()'s
  // explanation.
  if (Status ready = com.ready(); !ready) return fail(std::move(ready.error()));
  ComPtr<Dialog> dialog;
  const HRESULT made =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, dialog.put_void());
  if (FAILED(made)) return fail(hresult_text(made));
  if (Status set = add_options(dialog.get(), options); !set) return fail(std::move(set.error()));
  // The result is ignored on purpose: a dialog that keeps its standard title still does its work.
  dialog->SetTitle(title.c_str());
  return dialog;
}

Result<json> chosen_items(IFileOpenDialog* dialog, bool multiple) {
  // `multiple` must match whether FOS_ALLOWMULTISELECT was set, since GetResult serves dialogs
  // with a single choice only. It also fixes the shape of the answer: a string here, but an array
  // below even when the user picked just one file.
  if (!multiple) {
    ComPtr<IShellItem> item;
    const HRESULT got = dialog->GetResult(item.put());
    if (FAILED(got)) return fail(hresult_text(got));
    auto path = file_system_path(item.get());
    if (!path) return fail(std::move(path.error()));
    return json(std::move(*path));
  }
  ComPtr<IShellItemArray> items;
  HRESULT got = dialog->GetResults(items.put());
  DWORD count = 0;
  if (SUCCEEDED(got)) got = items->GetCount(&count);
  if (FAILED(got)) return fail(hresult_text(got));
  json paths = json::array();
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    got = items->GetItemAt(i, item.put());
    if (FAILED(got)) return fail(hresult_text(got));
    auto path = file_system_path(item.get());
    // One item without a usable path fails the whole answer, so the page does not get a list with
    // files silently left out.
    if (!path) return fail(std::move(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

// The position of the last folder separator in a path the page proposed, which may use
// either separator.
std::size_t last_separator(std::string_view path) {
  return path.find_last_of("/\\");
}

bool usable_in_pattern(std::string_view extension) {
  if (extension.empty()) return false;
  for (const char c : extension) {
    // A ';' would split one extension into two patterns. The cast matters where char is signed:
    // bytes of non-ASCII UTF-8 letters would be negative there and count as control characters.
    if (c == ';' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  return true;
}

// Applies the same test as filter_patterns, so it finds an extension whenever that function
// returns a non-empty text, and the default extension is the one in the first pattern.
std::optional<std::string> first_usable_extension(const FileFilter& filter) {
  for (const std::string& extension : filter.extensions) {
    if (usable_in_pattern(extension)) return extension;
  }
  return std::nullopt;
}

}  // namespace

std::wstring filter_patterns(const FileFilter& filter) {
  std::wstring patterns;
  for (const std::string& extension : filter.extensions) {
    if (!usable_in_pattern(extension)) continue;
    // The separator goes in only between patterns already accepted, so a skipped extension leaves
    // no stray one: "log", "a*", "txt" gives "*.log;*.txt".
    if (!patterns.empty()) patterns += L';';
    patterns += L"*." + to_wide(extension);
  }
  return patterns;
}

Result<json> show_open_dialog(HWND owner, const OpenDialogRequest& request,
                              const std::string& start_folder) {
  const bool folder = request.directory;
  // One folder only: a folder dialog never answers with a list.
  const bool multiple = request.multiple && !folder;
  // FOS_NOCHANGEDIR keeps the user's browsing from moving the process's current folder, which
  // relative paths are resolved against.
  FILEOPENDIALOGOPTIONS options = FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  options |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (multiple) options |= FOS_ALLOWMULTISELECT;
  const ComApartment com;
  auto made = make_dialog<IFileOpenDialog>(
      com, CLSID_FileOpenDialog, IID_IFileOpenDialog, options,
      or_default(request.title, folder ? L"Choose a folder" : L"Choose files"));
  if (!made) return fail(std::move(made.error()));
  const ComPtr<IFileOpenDialog> dialog = std::move(*made);
  start_in(dialog.get(), to_wide(start_folder));

  const HRESULT shown = dialog->Show(owner);
  if (shown == kCancelled) return json(nullptr);
  if (FAILED(shown)) return fail(hresult_text(shown));
  return chosen_items(dialog.get(), multiple);
}

Result<json> show_save_dialog(HWND owner, const SaveDialogRequest& request,
                              const std::string& start_folder) {
  const ComApartment com;
  auto made =
      make_dialog<IFileSaveDialog>(com, CLSID_FileSaveDialog, IID_IFileSaveDialog,
                                   FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR,
                                   or_default(request.title, L"Save"));
  if (!made) return fail(std::move(made.error()));
  const ComPtr<IFileSaveDialog> dialog = std::move(*made);

  // A default path may be a bare name or a folder and a name.
  const std::string& proposed = request.default_path;
  const std::size_t separator = last_separator(proposed);
  std::wstring folder = to_wide(start_folder);
  std::wstring name = to_wide(proposed);
  // Without a separator the whole proposal is the name and the folder stays `start_folder`.
  // Otherwise it is split there: "D:/logs/a.txt" gives "D:/logs" and "a.txt".
  if (separator != std::string::npos) {
    std::wstring proposed_folder = to_wide(proposed.substr(0, separator));
    // The split takes the separator away, which a root needs back: "C:\a.txt" leaves "C:", which
    // becomes "C:\", and "/a.txt" leaves nothing, which becomes "\".
    if (proposed_folder.empty() || proposed_folder.back() == L':') proposed_folder += L'\\';
    // A proposed folder that does not exist is dropped, but its name is still used, so the dialog
    // opens in `start_folder` with the name filled in.
    if (is_folder(windows_separators(proposed_folder))) folder = proposed_folder;
    name = to_wide(proposed.substr(separator + 1));
  }
  start_in(dialog.get(), folder);
  if (!name.empty()) dialog->SetFileName(name.c_str());

  // The strings must outlive SetFileTypes, which copies them.
  std::wstring filter_name;
  std::wstring patterns;
  if (request.filter) {
    filter_name = to_wide(request.filter->name);
    patterns = filter_patterns(*request.filter);
  }
  // A filter without one usable extension is left out entirely, its name included, and the dialog
  // shows files of all types.
  if (!patterns.empty()) {
    const COMDLG_FILTERSPEC spec{filter_name.c_str(), patterns.c_str()};
    dialog->SetFileTypes(1, &spec);
    // File types are counted from 1, not 0.
    dialog->SetFileTypeIndex(1);
    if (auto extension = first_usable_extension(*request.filter)) {
      dialog->SetDefaultExtension(to_wide(*extension).c_str());
    }
  }

  const HRESULT shown = dialog->Show(owner);
  if (shown == kCancelled) return json(nullptr);
  if (FAILED(shown)) return fail(hresult_text(shown));
  ComPtr<IShellItem> item;
  const HRESULT got = dialog->GetResult(item.put());
  if (FAILED(got)) return fail(hresult_text(got));
  auto path = file_system_path(item.get());
  if (!path) return fail(std::move(path.error()));
  return json(std::move(*path));
}

std::string folder_of_answer(const json& answer) {
  const std::string* first = first_answered_path(answer);
  // Null when the answer holds no path, as after a cancel; the caller then gets an empty folder.
  if (!first) return {};
  const std::string& path = *first;
  const std::size_t separator = last_separator(path);
  if (separator == std::string::npos) return {};
  // A drive's root keeps its separator: "C:\".
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

}  // namespace lockmere::desktop::win32
