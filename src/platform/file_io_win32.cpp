/*
 * Does the file work through two layers: C runtime calls on descriptors, which report through
 * errno, and Win32 calls on the handle beneath, which report through GetLastError. Each failure
 * must be read from the layer that raised it. Functions that need an option the runtime lacks,
 * such as writing at an offset, fetch the handle from the descriptor first; those that open or
 * copy a handle wrap it in a descriptor at the end.
 */
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "platform/error_text.hpp"
#include "platform/file_io.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {

Result<UniqueFd> open_file(const std::filesystem::path& path, FileOpening how) {
  // Binary mode stops the runtime from translating line ends and from treating Ctrl-Z as the end
  // of the file.
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
    case FileOpening::read:
    case FileOpening::read_untouched:
      flags |= _O_RDONLY;
      break;
    case FileOpening::append_private:
      // Windows keeps per-user files private through the folder's access list.
      flags |= _O_WRONLY | _O_APPEND | _O_CREAT;
      break;
    case FileOpening::create_or_replace:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
  }
  int fd = -1;
  // _SH_DENYNO lets others open the file while it is in use here. The permission bits matter only
  // when a file is created: without _S_IWRITE it would be marked read-only.
  const errno_t opened = _wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (opened != 0) return fail(errno_error_text(opened));
  return UniqueFd(fd);
}

Result<std::optional<UniqueFd>> open_for_reading_no_follow(const std::filesystem::path& path) {
  win32::HandleOwner item;
  // Backup semantics open a folder too, so that the caller sees what it is.
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  item.handle = CreateFileW(path.c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                            kFlags, nullptr);
  if (item.handle == INVALID_HANDLE_VALUE) return fail(last_win32_error());
  // The link check asks the handle already open, not the path again, so it describes the very item
  // that was opened.
  auto seen = win32::attribute_tag_of(item.handle);
  if (!seen) return fail(seen.error());
  if (seen->is_link()) return std::optional<UniqueFd>();
  // Any other reparse point is read through its filter, from a second open of the same file.
  auto settled = win32::settle_reparse_point_path(path.c_str(), GENERIC_READ, kFlags, item);
  if (!settled) return fail(settled.error());
  auto fd = win32::as_descriptor(item, _O_RDONLY | _O_BINARY);
  if (!fd) return fail(fd.error());
  return std::optional<UniqueFd>(std::move(*fd));
}

namespace {

// The C runtime counts in int.
unsigned int clamped(std::size_t size) {
  // A 3 GiB buffer is cut to 2,147,483,647 bytes; the caller sees a short count and asks again for
  // the rest.
  return size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
}

}  // namespace

Result<std::size_t> read_some(int fd, std::span<std::byte> buffer) {
  const int got = _read(fd, buffer.data(), clamped(buffer.size()));
  if (got < 0) return fail(errno_error_text(errno));
  return static_cast<std::size_t>(got);
}

Result<std::size_t> write_some(int fd, std::span<const std::byte> bytes) {
  const int written = _write(fd, bytes.data(), clamped(bytes.size()));
  if (written < 0) return fail(errno_error_text(errno));
  return static_cast<std::size_t>(written);
}

Result<std::size_t> write_some_at(int fd, std::span<const std::byte> bytes, std::uint64_t offset) {
  auto file = win32::handle_of(fd);
  if (!file) return fail(file.error());
  OVERLAPPED at{};
  // The 64-bit offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // Capped at 1 GiB before narrowing, because a plain cast would turn a span of 0x100000000 bytes
  // into a write of 0.
  const DWORD size = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!WriteFile(*file, bytes.data(), size, &written, &at)) return fail(last_win32_error());
  return static_cast<std::size_t>(written);
}

Status set_file_length(int fd, std::uint64_t length) {
  auto file = win32::handle_of(fd);
  if (!file) return fail(file.error());
  FILE_END_OF_FILE_INFO end{};
  // The length is set directly, without moving the descriptor's position.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(*file, FileEndOfFileInfo, &end, sizeof end)) {
    return fail(last_win32_error());
  }
  return {};
}

std::optional<std::uint64_t> file_size_if_present(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // The high half is widened before the shift, which would otherwise overflow 32 bits; high 1 and
  // low 0 give 4,294,967,296.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status remove_file_if_present(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  const DWORD error = GetLastError();
  // A missing parent folder also counts as the file being gone.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  return fail(win32_error_text(error));
}

UniqueFd duplicate_descriptor(int fd) {
  // Not _dup: its handle would be inherited by programs started meanwhile.
  const auto original = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  HANDLE copy = nullptr;
  if (original == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return UniqueFd();
  }
  const int duplicate = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
  // On success the descriptor owns the handle and closes it; on failure the copy still belongs to
  // this function.
  if (duplicate < 0) ::CloseHandle(copy);
  return UniqueFd(duplicate);
}

}  // namespace lockmere::platform
