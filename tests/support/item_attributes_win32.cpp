/*
 * Reads and changes item attributes with Win32 calls, working on the item itself and not on what a
 * link points to. Times, identities and stamps come from a short-lived handle, while the read-only
 * state is read and written by path. Times are converted between 100-nanosecond steps since 1601
 * and seconds since 1970. Junctions are made by writing hand-built reparse data onto a new empty
 * folder. Refused queries and changes throw, but the link makers return false and a held file
 * reports through held().
 */
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/held_open_file.hpp"
#include "support/item_attributes.hpp"

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

// 100-nanosecond steps between 1601-01-01 (Windows' epoch) and 1970-01-01.
constexpr std::int64_t kUnixEpochInTicks = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

// Owns one handle for its scope. The constructor throws when the open fails, so the destructor
// runs only for a valid handle. Copies are deleted because two owners would close the same handle
// twice.
class OpenItem {
 public:
  // Opens the item itself (a reparse point is not followed), a folder as well as a file.
  OpenItem(const fs::path& path, DWORD access)
      : handle_(CreateFileW(
            path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open " + path.string() + ": " +
                               std::to_string(GetLastError()));
  }
  OpenItem(const OpenItem&) = delete;
  OpenItem& operator=(const OpenItem&) = delete;
  ~OpenItem() { CloseHandle(handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

FILE_BASIC_INFO basic_info(const fs::path& path) {
  // Attribute access is enough for this query, so no right to read the contents is asked for.
  const OpenItem item(path, FILE_READ_ATTRIBUTES);
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(item.get(), FileBasicInfo, &info, sizeof info))
    throw std::runtime_error("cannot read the attributes of " + path.string());
  return info;
}

DWORD attributes_of(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw std::runtime_error("cannot read the attributes of " + path.string());
  return attributes;
}

// Seconds since 1970, rounded down, of a time in 100-nanosecond steps since 1601.
std::int64_t unix_seconds(const LARGE_INTEGER& ticks) {
  const std::int64_t since_1970 = ticks.QuadPart - kUnixEpochInTicks;
  // Division truncates toward zero, so a negative value is negated, rounded up and negated back:
  // -1 step gives -((1 + 9999999) / 10000000) = -1 second, where plain division would give 0.
  return since_1970 >= 0 ? since_1970 / kTicksPerSecond
                         : -((-since_1970 + kTicksPerSecond - 1) / kTicksPerSecond);
}

// The reparse data of a junction (a mount point), as FSCTL_SET_REPARSE_POINT takes it.
std::vector<char> junction_data(const fs::path& target) {
  // A junction stores an absolute path in the NT namespace, hence the prefix. Forward slashes are
  // not converted there, so they are turned into backslashes first.
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).make_preferred().wstring();
  const std::size_t name_bytes = substitute.size() * sizeof(wchar_t);
  // Offsets and lengths of the two names, then the substitute name and the empty print
  // name, each ended by a NUL.
  const std::size_t data_length = 4 * sizeof(WORD) + name_bytes + 2 * sizeof(wchar_t);
  // The 8 extra bytes are the tag, the data length and a reserved word, which data_length does not
  // count. For the target C:\t the substitute has 8 characters, so name_bytes is 16, data_length
  // 28 and the buffer 36 bytes. The zero fill supplies the reserved word, the empty print name and
  // both NULs.
  std::vector<char> data(8 + data_length, '\0');
  // These fields are 16 bits wide. Copying bytes avoids relying on the alignment of a char buffer.
  auto put_word = [&](std::size_t at, std::size_t value) {
    const WORD word = static_cast<WORD>(value);
    std::memcpy(&data[at], &word, sizeof word);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&data[0], &tag, sizeof tag);
  put_word(4, data_length);
  put_word(8, 0);                              // substitute name offset
  put_word(10, name_bytes);                    // substitute name length
  put_word(12, name_bytes + sizeof(wchar_t));  // print name offset
  put_word(14, 0);                             // print name length
  // The names start at 16: the 8-byte header and four 2-byte words come first. The offsets above
  // count from here.
  std::memcpy(&data[16], substitute.data(), name_bytes);
  return data;
}

}  // namespace

// One attribute stands for everybody, so this and owner_may_write are exact opposites here, unlike
// with POSIX mode bits.
bool nobody_may_write(const fs::path& path) {
  return (attributes_of(path) & FILE_ATTRIBUTE_READONLY) != 0;
}

bool owner_may_write(const fs::path& path) {
  return !nobody_may_write(path);
}

void make_read_only(const fs::path& path) {
  // The call replaces the whole attribute set, so the current attributes are read first and kept.
  if (!SetFileAttributesW(path.c_str(), attributes_of(path) | FILE_ATTRIBUTE_READONLY))
    throw std::runtime_error("cannot make " + path.string() + " read-only");
}

void make_writable(const fs::path& path) {
  if (!SetFileAttributesW(path.c_str(),
                          attributes_of(path) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
    throw std::runtime_error("cannot make " + path.string() + " writable");
}

std::int64_t modified_seconds(const fs::path& path) {
  return unix_seconds(basic_info(path).LastWriteTime);
}

std::int64_t accessed_seconds(const fs::path& path) {
  return unix_seconds(basic_info(path).LastAccessTime);
}

void set_times(const fs::path& path, std::int64_t seconds) {
  const OpenItem item(path, FILE_WRITE_ATTRIBUTES);
  const std::int64_t ticks = seconds * kTicksPerSecond + kUnixEpochInTicks;
  // FILETIME takes the low 32 bits first, then the high ones.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null argument leaves the creation time as it was.
  if (!SetFileTime(item.get(), nullptr, &time, &time))
    throw std::runtime_error("cannot set the times of " + path.string());
}

bool make_folder_link(const fs::path& target, const fs::path& link) {
  // This fails when the name is already in use, so the removal at the end touches only a folder
  // made here.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  {
    // The block closes this handle before RemoveDirectoryW, since a folder goes away only once its
    // last handle is closed.
    const OpenItem folder(link, GENERIC_WRITE);
    std::vector<char> data = junction_data(target);
    DWORD returned = 0;
    if (DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr) &&
        is_link(link))
      return true;
  }
  RemoveDirectoryW(link.c_str());
  return false;
}

bool make_file_link(const fs::path& target, const fs::path& link) {
  // Unprivileged where the system allows it (developer mode). Some systems report success
  // without making the link, so the result is looked at.
  const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  CreateSymbolicLinkW(link.c_str(), target.c_str(),
                      kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_link(const fs::path& path) {
  // Junctions count as well as symbolic links, which lets make_folder_link check its own result
  // with this.
  return (attributes_of(path) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

ItemIdentity identity_of(const fs::path& path) {
  const OpenItem item(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(item.get(), &info))
    throw std::runtime_error("cannot read the identity of " + path.string());
  // The high half is widened before the shift: halves 1 and 2 give 4294967298.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HeldOpenFile::HeldOpenFile(const fs::path& path, Sharing sharing) {
  // Sharing of 0 refuses other opens. The other case leaves out FILE_SHARE_DELETE, which is what
  // blocks deleting and renaming.
  const DWORD share = sharing == Sharing::kNothing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open gives INVALID_HANDLE_VALUE and not null, so it is not stored; held() and the
  // destructor then need only a null test.
  if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

HeldOpenFile::~HeldOpenFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool make_named_pipe(const fs::path&) {
  return false;
}

ItemStamp stamp_of(const fs::path& path) {
  const FILE_BASIC_INFO info = basic_info(path);
  // Both times stay in raw steps since 1601, so compare stamps only with other stamps, not with
  // the seconds functions.
  return {static_cast<std::uint32_t>(info.FileAttributes), info.LastWriteTime.QuadPart,
          info.ChangeTime.QuadPart};
}

}  // namespace lockmere::test
