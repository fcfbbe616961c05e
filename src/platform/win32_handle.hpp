#pragma once

// What the Win32 side of the platform layer shares: owning a handle until a descriptor
// takes it, the handle behind a descriptor, and NtCreateFile relative to an open folder.

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::platform::win32 {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The longest name, in bytes of UTF-16, that the native calls' length field (a USHORT)
// holds. A longer name is refused before any call: cut to the field it would name another.
constexpr std::size_t kMaxNameBytes = 0xFFFE;

// Closes a Win32 handle unless it was handed to a descriptor.
struct HandleOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleOwner() = default;
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  HandleOwner(HandleOwner&& other) noexcept : handle(other.release()) {}
  HandleOwner& operator=(HandleOwner&& other) noexcept {
    if (this != &other) {
      close();
      handle = other.release();
    }
    return *this;
  }
  ~HandleOwner() { close(); }
  void close() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  HANDLE release() {
    HANDLE taken = handle;
    handle = INVALID_HANDLE_VALUE;
    return taken;
  }
};

// The descriptor that owns `owner`'s handle from now on.
Result<UniqueFd> as_descriptor(HandleOwner& owner, int flags);

// The Win32 handle behind a C runtime descriptor (still owned by the descriptor).
Result<HANDLE> handle_of(int fd);

std::string nt_error_text(NTSTATUS status);

// NtCreateFile of `name` (one plain UTF-8 name) relative to the folder open in
// `parent_fd`. Names compare without regard to case, as every Win32 call compares them. A
// name longer than kMaxNameBytes fails with STATUS_OBJECT_NAME_INVALID.
// With `follow_reparse_points` false a reparse point under the name is opened as itself,
// never followed.
NTSTATUS create_relative(int parent_fd, const std::string& name, ACCESS_MASK access,
                         ULONG attributes, ULONG disposition, ULONG options, HandleOwner& out,
                         bool follow_reparse_points = false);

// The attributes of an open handle (FILE_ATTRIBUTE_*).
Result<DWORD> attributes_of(HANDLE handle);

// An open item's attributes and, when it is a reparse point, its reparse tag.
struct AttributeTag {
  DWORD attributes = 0;
  DWORD tag = 0;
  bool is_link() const;
  bool is_reparse_point() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};
Result<AttributeTag> attribute_tag_of(HANDLE handle);

// For an item just opened as itself (reparse points not followed): fails with
// ERROR_STOPPED_ON_SYMLINK's message when it is a link. When it is a reparse point of
// another kind (a placeholder whose data a file system filter provides), `item` is replaced
// by the same item opened again without FILE_OPEN_REPARSE_POINT, `access` and `options`
// as create_relative takes them; the second open must reach the very file the first did,
// so a link put in its place meanwhile is refused too. Returns the item's attributes.
Result<AttributeTag> settle_reparse_point_at(int parent_fd, const std::string& name,
                                             ACCESS_MASK access, ULONG options, HandleOwner& item);
// The same for an item opened by its path with FILE_FLAG_OPEN_REPARSE_POINT; `flags` are
// CreateFileW's, given again without that flag.
Result<AttributeTag> settle_reparse_point_path(const wchar_t* path, DWORD access, DWORD flags,
                                               HandleOwner& item);

}  // namespace lockmere::platform::win32
#endif
