#include <fcntl.h>
#include <windows.h>
#include <winternl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/first_failure.hpp"
#include "platform/folder_entries.hpp"
#include "platform/remove_tree.hpp"
#include "platform/reparse_kind.hpp"
#include "platform/win32_handle.hpp"

#ifndef STATUS_OBJECT_NAME_NOT_FOUND
#define STATUS_OBJECT_NAME_NOT_FOUND static_cast<NTSTATUS>(0xC0000034L)
#endif
#ifndef STATUS_OBJECT_PATH_NOT_FOUND
#define STATUS_OBJECT_PATH_NOT_FOUND static_cast<NTSTATUS>(0xC000003AL)
#endif

namespace lockmere::platform {
namespace {

using win32::HandleOwner;

// Opened to be deleted: listed when it is a folder, its read-only attribute cleared first.
constexpr ACCESS_MASK kRemovalAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// A link is removed as itself, never followed; a folder that is a reparse point of another
// kind (a placeholder) is a folder, emptied first. Its contents are listed through the
// handle that opened it as itself, so removing never asks a filter to fetch anything.
struct OpenItem {
  HandleOwner handle;
  DWORD attributes = 0;
  DWORD tag = 0;
  bool is_folder() const { return item_kind_of(attributes, tag) == ItemKind::folder; }
};

// The item under `name` opened as itself (a reparse point is not followed); none when the
// name is free.
Result<std::optional<OpenItem>> open_for_removal(int parent_fd, const std::string& name) {
  OpenItem item;
  const NTSTATUS status =
      win32::create_relative(parent_fd, name, kRemovalAccess, 0, FILE_OPEN, 0, item.handle);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND) {
    return std::optional<OpenItem>();
  }
  if (!NT_SUCCESS(status)) return fail(win32::nt_error_text(status));
  auto seen = win32::attribute_tag_of(item.handle.handle);
  if (!seen) return fail(seen.error());
  item.attributes = seen->attributes;
  item.tag = seen->tag;
  return std::optional<OpenItem>(std::move(item));
}

// Marks the open item for deletion and closes it, which deletes it. A read-only item
// refuses deletion until the attribute is cleared.
Status delete_item(OpenItem& item) {
  if ((item.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = item.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(item.handle.handle, FileBasicInfo, &basic, sizeof basic)) {
      return fail(last_win32_error());
    }
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(item.handle.handle, FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return fail(last_win32_error());
  }
  CloseHandle(item.handle.release());
  return {};
}

// The names in an open folder, read through a second handle to it.
Result<std::vector<std::string>> list_names(HANDLE folder) {
  HandleOwner copy;
  if (!DuplicateHandle(GetCurrentProcess(), folder, GetCurrentProcess(), &copy.handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return fail(last_win32_error());
  }
  auto fd = win32::as_descriptor(copy, _O_RDONLY);
  if (!fd) return fail(fd.error());
  auto entries = FolderEntries::open(std::move(*fd));
  if (!entries) return fail(entries.error());
  std::vector<std::string> names;
  for (;;) {
    auto entry = entries->next();
    if (!entry) return fail(entry.error());
    if (!*entry) return names;
    names.push_back(std::move((*entry)->name));
  }
}

// A folder being emptied, with its descriptor (for opening what is in it) and the names
// in it still to remove.
struct RemovalLevel {
  std::string name;
  OpenItem item;
  UniqueFd fd;
  std::vector<std::string> pending;
};

// Opens a level for the folder: a descriptor over a second handle, and its names.
Result<RemovalLevel> enter(std::string name, OpenItem item) {
  RemovalLevel level{std::move(name), std::move(item), {}, {}};
  HandleOwner copy;
  if (!DuplicateHandle(GetCurrentProcess(), level.item.handle.handle, GetCurrentProcess(),
                       &copy.handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return fail(last_win32_error());
  }
  auto fd = win32::as_descriptor(copy, _O_RDONLY);
  if (!fd) return fail(fd.error());
  level.fd = std::move(*fd);
  auto names = list_names(level.item.handle.handle);
  if (!names) return fail(names.error());
  level.pending = std::move(*names);
  return level;
}

}  // namespace

Status remove_tree_at(int parent_fd, const std::string& name) {
  auto top = open_for_removal(parent_fd, name);
  if (!top) return fail(name + ": " + top.error());
  if (!*top) return {};
  if (!(*top)->is_folder()) {
    if (auto deleted = delete_item(**top); !deleted) return fail(name + ": " + deleted.error());
    return {};
  }

  // Depth first without recursion; each folder on the way down stays open until it is
  // empty and deleted.
  FirstFailure failure;
  std::vector<RemovalLevel> levels;
  auto entered = enter(name, std::move(**top));
  if (!entered) return fail(name + ": " + entered.error());
  levels.push_back(std::move(*entered));
  while (!levels.empty()) {
    RemovalLevel& level = levels.back();
    if (!level.pending.empty()) {
      const std::string item = std::move(level.pending.back());
      level.pending.pop_back();
      auto opened = open_for_removal(level.fd.get(), item);
      if (!opened) {
        failure.note(item, opened.error());
        continue;
      }
      if (!*opened) continue;
      if (!(*opened)->is_folder()) {
        if (auto deleted = delete_item(**opened); !deleted) failure.note(item, deleted.error());
        continue;
      }
      auto below = enter(item, std::move(**opened));
      if (!below) {
        // Nothing in it can be removed; it is left as it is.
        failure.note(item, below.error());
        continue;
      }
      levels.push_back(std::move(*below));
      continue;
    }
    // Everything inside is gone (or has failed): delete the folder itself.
    RemovalLevel done = std::move(levels.back());
    levels.pop_back();
    done.fd.reset();
    if (auto deleted = delete_item(done.item); !deleted) failure.note(done.name, deleted.error());
  }
  if (!failure.text.empty()) return fail(failure.text);
  return {};
}

Status remove_empty_folder_at(int parent_fd, const std::string& name) {
  OpenItem folder;
  const NTSTATUS status =
      win32::create_relative(parent_fd, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0,
                             FILE_OPEN, FILE_DIRECTORY_FILE, folder.handle);
  if (!NT_SUCCESS(status)) return fail(win32::nt_error_text(status));
  folder.attributes = FILE_ATTRIBUTE_DIRECTORY;
  return delete_item(folder);
}

}  // namespace lockmere::platform
