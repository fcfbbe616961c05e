#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdint>

#include "platform/error_text.hpp"
#include "platform/folder_at.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32_handle.hpp"

// Not in every winternl.h: the status NtCreateFile returns when FILE_CREATE meets a name
// that is taken.
#ifndef STATUS_OBJECT_NAME_COLLISION
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035L)
#endif

namespace lockmere::platform {
namespace {

using win32::as_descriptor;
using win32::attributes_of;
using win32::create_relative;
using win32::handle_of;
using win32::HandleOwner;
using win32::kShareAll;
using win32::nt_error_text;
using win32::settle_reparse_point_at;
using win32::settle_reparse_point_path;

// What the restore does with a folder of its own: list it, create in it, read and set its
// attributes (read-only last).
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                      FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// A folder opened by its path: listed and looked at.
constexpr ACCESS_MASK kFolderReadAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

}  // namespace

Result<UniqueFd> open_folder_path(const std::filesystem::path& path) {
  HandleOwner folder;
  folder.handle = CreateFileW(path.c_str(), kFolderReadAccess, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  auto attributes = attributes_of(folder.handle);
  if (!attributes) return fail(attributes.error());
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(win32_error_text(ERROR_DIRECTORY));
  return as_descriptor(folder, _O_RDONLY);
}

Result<UniqueFd> open_folder_path_no_follow(const std::filesystem::path& path) {
  HandleOwner folder;
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  folder.handle = CreateFileW(path.c_str(), kFolderReadAccess, kShareAll, nullptr, OPEN_EXISTING,
                              kFlags, nullptr);
  if (folder.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  auto seen = settle_reparse_point_path(path.c_str(), kFolderReadAccess, kFlags, folder);
  if (!seen) return fail(seen.error());
  if ((seen->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(win32_error_text(ERROR_DIRECTORY));
  }
  return as_descriptor(folder, _O_RDONLY);
}

Result<UniqueFd> open_file_at(int parent_fd, const std::string& name) {
  HandleOwner file;
  constexpr ACCESS_MASK kAccess = FILE_GENERIC_READ | SYNCHRONIZE;
  const NTSTATUS status =
      create_relative(parent_fd, name, kAccess, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  // A placeholder's data comes through its filter: read from a second open that follows it.
  auto seen = settle_reparse_point_at(parent_fd, name, kAccess, FILE_NON_DIRECTORY_FILE, file);
  if (!seen) return fail(seen.error());
  return as_descriptor(file, _O_RDONLY | _O_BINARY);
}

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name) {
  HandleOwner folder;
  const NTSTATUS status =
      create_relative(parent_fd, name, kFolderAccess, 0, FILE_OPEN, FILE_DIRECTORY_FILE, folder);
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  // A junction or a symbolic link to a folder opens as a folder too: refused by its tag.
  auto seen = settle_reparse_point_at(parent_fd, name, kFolderAccess, FILE_DIRECTORY_FILE, folder);
  if (!seen) return fail(seen.error());
  return as_descriptor(folder, _O_RDONLY);
}

Result<bool> make_folder_at(int parent_fd, const std::string& name) {
  HandleOwner folder;
  const NTSTATUS status =
      create_relative(parent_fd, name, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_ATTRIBUTE_NORMAL,
                      FILE_CREATE, FILE_DIRECTORY_FILE, folder);
  if (status == STATUS_OBJECT_NAME_COLLISION) return false;
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  return true;
}

std::string name_taken_text() {
  return win32_error_text(ERROR_ALREADY_EXISTS);
}

// NtCreateFile's STATUS_NOT_A_DIRECTORY, as Win32 reports it.
std::string not_a_folder_text() {
  return win32_error_text(ERROR_DIRECTORY);
}

Result<std::optional<UniqueFd>> create_new_file_at(int parent_fd, const std::string& name,
                                                   bool read_only) {
  HandleOwner file;
  // The read-only attribute given at creation still lets this handle write.
  const ULONG attributes = read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  const NTSTATUS status = create_relative(parent_fd, name, FILE_GENERIC_WRITE | SYNCHRONIZE,
                                          attributes, FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
  if (status == STATUS_OBJECT_NAME_COLLISION) return std::optional<UniqueFd>();
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  auto fd = as_descriptor(file, _O_WRONLY);
  if (!fd) return fail(fd.error());
  return std::optional<UniqueFd>(std::move(*fd));
}

Status make_folder_read_only(int folder_fd) {
  auto folder = handle_of(folder_fd);
  if (!folder) return fail(folder.error());
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(*folder, FileBasicInfo, &info, sizeof info)) {
    return fail(last_win32_error());
  }
  info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (!SetFileInformationByHandle(*folder, FileBasicInfo, &info, sizeof info)) {
    return fail(last_win32_error());
  }
  return {};
}

}  // namespace lockmere::platform
