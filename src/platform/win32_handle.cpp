/*
 * Opens items by name inside an already open folder through NtCreateFile, and passes the resulting
 * handles on to C runtime descriptors. A HandleOwner holds each new handle until as_descriptor
 * gives it away, so an early return closes it. The two settle functions take an item that was
 * opened as itself, refuse it if it is a link, and open any other reparse point a second time with
 * its filter in effect. The second handle replaces the first only when both turn out to be one
 * file. create_relative reports a raw NTSTATUS, which nt_error_text turns into a message; the
 * other calls that can fail return a Result.
 */
#include "platform/win32_handle.hpp"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/error_text.hpp"
#include "platform/reparse_kind.hpp"
#include "platform/wide_text.hpp"

#ifndef STATUS_OBJECT_NAME_INVALID
#define STATUS_OBJECT_NAME_INVALID static_cast<NTSTATUS>(0xC0000033L)
#endif
// Win32's code for "The create operation stopped after reaching a symbolic link."
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace lockmere::platform::win32 {
namespace {

// One plain name: separators or an empty name would make NtCreateFile walk a path.
bool is_plain_name(const std::wstring& name) {
  return !name.empty() && name.find_first_of(L"\\/") == std::wstring::npos && name != L"." &&
         name != L"..";
}

// Whether two open handles are one file: the same volume and the same file index.
Result<bool> same_file(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION two{};
  if (!GetFileInformationByHandle(first, &one) || !GetFileInformationByHandle(second, &two)) {
    return fail(last_win32_error());
  }
  // A file index is unique only within its volume, so the serial number has to match as well. Both
  // handles are still open here, which keeps either index from passing to a new file between the
  // two queries.
  return one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

// Keeps `reopened` in place of `item` when both are one file.
Status take_if_same(HandleOwner& item, HandleOwner& reopened) {
  auto same = same_file(item.handle, reopened.handle);
  if (!same) return fail(same.error());
  // The name led to another file the second time, so it gets the same message as a link. `item`
  // keeps its first handle on this path, and `reopened` closes the other when the caller returns.
  if (!*same) return fail(win32_error_text(ERROR_STOPPED_ON_SYMLINK));
  // The move closes the handle that was opened as itself and leaves `reopened` empty, so the file
  // ends up with one owner.
  item = std::move(reopened);
  return {};
}

}  // namespace

Result<UniqueFd> as_descriptor(HandleOwner& owner, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(owner.handle), flags);
  if (fd < 0) return fail(errno_error_text(errno));
  // Given up only after the runtime has accepted the handle. From then on closing the descriptor
  // closes the handle too, and an owner that still held it would close it twice; on the failure
  // path above the owner still has it to close.
  owner.release();
  return UniqueFd(fd);
}

Result<HANDLE> handle_of(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return fail(errno_error_text(EBADF));
  return handle;
}

std::string nt_error_text(NTSTATUS status) {
  return win32_error_text(RtlNtStatusToDosError(status));
}

NTSTATUS create_relative(int parent_fd, const std::string& name, ACCESS_MASK access,
                         ULONG attributes, ULONG disposition, ULONG options, HandleOwner& out,
                         bool follow_reparse_points) {
  auto parent = handle_of(parent_fd);
  if (!parent) return STATUS_INVALID_HANDLE;
  std::optional<std::wstring> exact = to_wide_exact(name);
  if (!exact) return STATUS_OBJECT_NAME_INVALID;
  std::wstring& wide = *exact;
  // The limit keeps the cast to USHORT below exact. 32767 units are 65534 bytes and just fit,
  // while 32768 units would be 65536 bytes, which the cast would turn into 0.
  if (!is_plain_name(wide) || wide.size() * sizeof(wchar_t) > kMaxNameBytes) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  UNICODE_STRING unicode_name;
  // The structure only points into `wide`, which therefore has to live, unchanged, until
  // NtCreateFile returns. Length counts bytes, not characters, and no terminator.
  unicode_name.Buffer = wide.data();
  unicode_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES object{};
  // With the parent's handle as the root directory, the name is looked up in that very folder,
  // even if the folder has been renamed or moved since it was opened.
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, *parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // Makes the handle synchronous, as the blocking reads and writes of a C runtime descriptor need.
  // NtCreateFile accepts this option only when `access` includes SYNCHRONIZE, so callers have to
  // ask for it.
  options |= FILE_SYNCHRONOUS_IO_NONALERT;
  if (!follow_reparse_points) options |= FILE_OPEN_REPARSE_POINT;
  const NTSTATUS status = NtCreateFile(&handle, access, &object, &io, nullptr, attributes,
                                       kShareAll, disposition, options, nullptr, 0);
  // Plain assignment closes nothing, so `out` has to come in empty, as `reopened` does in
  // settle_reparse_point_at. On failure it is left untouched.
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

}  // namespace lockmere::platform::win32

namespace lockmere::platform::win32 {

bool AttributeTag::is_link() const {
  return is_link_tag(attributes, tag);
}

Result<AttributeTag> attribute_tag_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_win32_error());
  }
  AttributeTag result{info.FileAttributes, info.ReparseTag};
  // The tag has a meaning only together with the reparse point attribute, so for an ordinary item
  // it is set to a fixed 0.
  if (!result.is_reparse_point()) result.tag = 0;
  return result;
}

Result<AttributeTag> settle_reparse_point_at(int parent_fd, const std::string& name,
                                             ACCESS_MASK access, ULONG options, HandleOwner& item) {
  auto seen = attribute_tag_of(item.handle);
  if (!seen) return fail(seen.error());
  if (seen->is_link()) return fail(win32_error_text(ERROR_STOPPED_ON_SYMLINK));
  // An ordinary file or folder keeps the handle it has; only the remaining reparse points need the
  // second open.
  if (!seen->is_reparse_point()) return *seen;
  HandleOwner reopened;
  // FILE_OPEN only opens what exists: if the name has vanished since the first open, this fails
  // instead of creating a new item.
  const NTSTATUS status =
      create_relative(parent_fd, name, access, 0, FILE_OPEN, options, reopened, true);
  if (!NT_SUCCESS(status)) return fail(nt_error_text(status));
  if (auto taken = take_if_same(item, reopened); !taken) return fail(taken.error());
  // These are the values from the first open, so the caller can still tell that the item is a
  // reparse point although `item` now holds the followed handle.
  return *seen;
}

Result<AttributeTag> settle_reparse_point_path(const wchar_t* path, DWORD access, DWORD flags,
                                               HandleOwner& item) {
  auto seen = attribute_tag_of(item.handle);
  if (!seen) return fail(seen.error());
  if (seen->is_link()) return fail(win32_error_text(ERROR_STOPPED_ON_SYMLINK));
  if (!seen->is_reparse_point()) return *seen;
  HandleOwner reopened;
  // Only the one flag is taken out. Others have to stay, such as FILE_FLAG_BACKUP_SEMANTICS,
  // without which CreateFileW opens no folder.
  reopened.handle = CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING,
                                flags & ~static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (reopened.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  if (auto taken = take_if_same(item, reopened); !taken) return fail(taken.error());
  return *seen;
}

}  // namespace lockmere::platform::win32
