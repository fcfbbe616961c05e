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

}  // namespace lockmere::platform::win32
#endif
