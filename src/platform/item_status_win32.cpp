/*
 * Gets a handle to the item, from a path, from a name in an open folder or from a descriptor, and
 * lets status_of_handle read everything from it. Because the attributes, the reparse tag and the
 * identity come from one handle, they describe the same item even if its name is given to another
 * meanwhile.
 */
#include <windows.h>
#include <winternl.h>

#include "platform/error_text.hpp"
#include "platform/item_status.hpp"
#include "platform/reparse_kind.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {
namespace {

using win32::HandleOwner;

// FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The span is 369 years with 89 leap days: 134,774 days of 86,400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// Dividing before the epoch is subtracted rounds down for times before 1970 too: half a second
// before it gives 11,644,473,599 whole seconds, hence -1.
std::int64_t unix_seconds(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

Result<ItemStatus> status_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return fail(last_win32_error());
  // A console, pipe or device handle is no file, whatever its attributes say.
  const DWORD type = GetFileType(handle);
  ItemStatus status;
  status.kind = ItemKind::other;
  if (type == FILE_TYPE_DISK) {
    // Only a reparse point's tag tells a link from a placeholder a filter fills.
    DWORD tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      auto seen = win32::attribute_tag_of(handle);
      if (!seen) return fail(seen.error());
      tag = seen->tag;
    }
    status.kind = item_kind_of(info.dwFileAttributes, tag);
  }
  // Each half holds 32 bits: high 1 and low 0 make 4,294,967,296 bytes.
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.identity = {info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.modified_seconds = unix_seconds(info.ftLastWriteTime);
  return status;
}

}  // namespace

Result<ItemStatus> status_of_path(const std::string& utf8_path, Links links) {
  HandleOwner item;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it, asking for a
  // folder's status would fail.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::own) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  item.handle = CreateFileW(to_wide(utf8_path).c_str(), FILE_READ_ATTRIBUTES, win32::kShareAll,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  if (item.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  return status_of_handle(item.handle);
}

Result<ItemStatus> status_at(int folder_fd, const std::string& name, Links links) {
  HandleOwner item;
  const NTSTATUS status =
      win32::create_relative(folder_fd, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, FILE_OPEN, 0,
                             item, links == Links::follow);
  if (!NT_SUCCESS(status)) return fail(win32::nt_error_text(status));
  return status_of_handle(item.handle);
}

// The handle still belongs to the descriptor, so it is not put in a HandleOwner.
Result<ItemStatus> status_of(int fd) {
  auto handle = win32::handle_of(fd);
  if (!handle) return fail(handle.error());
  return status_of_handle(*handle);
}

}  // namespace lockmere::platform
