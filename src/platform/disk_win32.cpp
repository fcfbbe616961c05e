#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.hpp"
#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {
namespace {

Result<HANDLE> handle_of(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return fail(errno_error_text(EBADF));
  return handle;
}

// The path of the folder open in `folder_fd` as it is now, so that a folder moved since it
// was opened is still the one meant.
Result<std::wstring> folder_path(int folder_fd) {
  auto folder = handle_of(folder_fd);
  if (!folder) return fail(folder.error());
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(*folder, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return fail(last_win32_error());
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length, L'\0');
  }
}

}  // namespace

Status flush_file_data(int fd) {
  auto file = handle_of(fd);
  if (!file) return fail(file.error());
  if (!FlushFileBuffers(*file)) return fail(last_win32_error());
  return {};
}

// Windows offers no ranged, non-blocking write-back for an ordinary handle (only
// FlushFileBuffers, which waits for the whole file and the device's cache each time), so the
// data goes at the final flush, as it always has.
bool start_writeback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  return false;
}

Status wait_for_writeback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  return {};
}

void drop_cached_range(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

Status flush_folder(int folder_fd) {
  if (auto folder = handle_of(folder_fd); !folder) return fail(folder.error());
  return {};
}

Status flush_file_system(int fd) {
  if (auto file = handle_of(fd); !file) return fail(file.error());
  return {};
}

bool files_need_their_own_flush() {
  return true;
}

// The item is opened by its name inside the open parent folder (as itself, a reparse point
// never followed) and renamed by its handle, relative to that same folder: no path is
// rebuilt from a handle, so a parent moved or replaced meanwhile cannot send the rename
// anywhere else. ReplaceIfExists stays FALSE, so a taken target name fails the rename.
Result<bool> rename_no_replace_at(int parent_fd, const std::string& from, const std::string& to) {
  auto parent = handle_of(parent_fd);
  if (!parent) return fail(parent.error());
  const std::optional<std::wstring> exact = to_wide_exact(to);
  if (!exact) return fail(win32_error_text(ERROR_NO_UNICODE_TRANSLATION));
  const std::wstring& target = *exact;
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  if (target.empty() || target.find_first_of(L"\\/") != std::wstring::npos ||
      name_bytes > win32::kMaxNameBytes) {
    return fail(win32_error_text(ERROR_INVALID_NAME));
  }
  win32::HandleOwner item;
  const NTSTATUS opened = win32::create_relative(
      parent_fd, from, DELETE | SYNCHRONIZE, 0, FILE_OPEN, 0, item);
  if (!NT_SUCCESS(opened)) return fail(win32::nt_error_text(opened));

  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = *parent;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.data(), name_bytes);
  // FILE_RENAME_INFO has the layout of the native FILE_RENAME_INFORMATION; the native call
  // takes RootDirectory as given (kernelbase's wrapper is not relied on for it).
  constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
  IO_STATUS_BLOCK io{};
  const NTSTATUS renamed = NtSetInformationFile(item.handle, &io, info,
                                                static_cast<ULONG>(buffer.size()),
                                                kFileRenameInformation);
  if (!NT_SUCCESS(renamed)) return fail(win32::nt_error_text(renamed));
  return true;
}

Status rename_into_claimed_name_at(int parent_fd, const std::string& from, const std::string& to) {
  auto renamed = rename_no_replace_at(parent_fd, from, to);
  if (!renamed) return fail(renamed.error());
  return {};
}

Result<std::uint64_t> free_space_at(int folder_fd) {
  auto folder = folder_path(folder_fd);
  if (!folder) return fail(folder.error());
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW((*folder + L'\\').c_str(), &available, nullptr, nullptr)) {
    return fail(last_win32_error());
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace lockmere::platform
