#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdint>

#include "platform/error_text.hpp"
#include "platform/folder_at.hpp"
#include "platform/wide_text.hpp"

// Not in every winternl.h: the statuses NtCreateFile returns when FILE_CREATE meets a
// name that is taken, and for a name that is not one plain name.
#ifndef STATUS_OBJECT_NAME_COLLISION
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035L)
#endif
// Win32's code for "The create operation stopped after reaching a symbolic link."
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif
#ifndef STATUS_OBJECT_NAME_INVALID
#define STATUS_OBJECT_NAME_INVALID static_cast<NTSTATUS>(0xC0000033L)
#endif

namespace lockmere::platform {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the restore does with a folder of its own: list it, create in it, read and set its
// attributes (read-only last).
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                      FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

std::string nt_error_text(NTSTATUS status) {
  return win32_error_text(RtlNtStatusToDosError(status));
}

// Closes a Win32 handle unless it was handed to a descriptor.
struct HandleOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleOwner() = default;
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  ~HandleOwner() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  }
  HANDLE release() {
    HANDLE taken = handle;
    handle = INVALID_HANDLE_VALUE;
    return taken;
  }
};

// The descriptor that owns `owner`'s handle from now on.
Result<UniqueFd> as_descriptor(HandleOwner& owner, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(owner.handle), flags);
  if (fd < 0) return fail(errno_error_text(errno));
  owner.release();
  return UniqueFd(fd);
}

Result<HANDLE> handle_of(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return fail(errno_error_text(EBADF));
  return handle;
}

// One plain name: separators or an empty name would make NtCreateFile walk a path.
bool is_plain_name(const std::wstring& name) {
  return !name.empty() && name.find_first_of(L"\\/") == std::wstring::npos && name != L"." &&
         name != L"..";
}

// NtCreateFile of `name` relative to the folder open in `parent_fd`. Names compare
// without regard to case, as every Win32 call compares them. A reparse point under the
// name is opened as itself, never followed.
NTSTATUS create_relative(int parent_fd, const std::string& name, ACCESS_MASK access,
                         ULONG attributes, ULONG disposition, ULONG options, HandleOwner& out) {
  auto parent = handle_of(parent_fd);
  if (!parent) return STATUS_INVALID_HANDLE;
  std::wstring wide = to_wide(name);
  if (!is_plain_name(wide)) return STATUS_OBJECT_NAME_INVALID;
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = wide.data();
  unicode_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, *parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      NtCreateFile(&handle, access, &object, &io, nullptr, attributes, kShareAll, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (NT_SUCCESS(status)) out.handle = handle;
  return status;
}

Result<DWORD> attributes_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_win32_error());
  }
  return info.FileAttributes;
}

}  // namespace

Result<UniqueFd> open_folder_path(const std::filesystem::path& path) {
  HandleOwner folder;
  folder.handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  auto attributes = attributes_of(folder.handle);
  if (!attributes) return fail(attributes.error());
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(win32_error_text(ERROR_DIRECTORY));
  return as_descriptor(folder, _O_RDONLY);
}

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name) {
  HandleOwner folder;
  const NTSTATUS status =
      create_relative(parent_fd, name, kFolderAccess, 0, FILE_OPEN, FILE_DIRECTORY_FILE, folder);
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  auto attributes = attributes_of(folder.handle);
  if (!attributes) return fail(attributes.error());
  // A junction or a symbolic link to a folder opens as a folder too: refused by its tag.
  if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(win32_error_text(ERROR_STOPPED_ON_SYMLINK));
  }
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
