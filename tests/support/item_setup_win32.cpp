/*
 * Sets up items for tests with Win32 calls. The modification time and the identity come from one
 * query on a short-lived handle to the item itself, while the read-only state is changed by path.
 * Refused queries and changes throw, the link maker returns false, and a read lock that could not
 * be taken shows only in held().
 */
#include <windows.h>

#include <stdexcept>

#include "support/item_setup.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;
constexpr std::int64_t kFileTimePerSecond = 10000000;

// The item itself, a link or a folder included, with only its attributes to read or write.
class OwnHandle {
 public:
  OwnHandle(const fs::path& path, DWORD access)
      : handle_(CreateFileW(
            path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {
    // Throwing here means the destructor never runs for an invalid handle.
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  }
  OwnHandle(const OwnHandle&) = delete;
  OwnHandle& operator=(const OwnHandle&) = delete;
  ~OwnHandle() { CloseHandle(handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

BY_HANDLE_FILE_INFORMATION information_of(const fs::path& path) {
  OwnHandle item(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(item.get(), &info)) {
    throw std::runtime_error("cannot read the attributes of " + path.string());
  }
  return info;
}

}  // namespace

void set_read_only(const fs::path& path, bool read_only) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no " + path.string());
  // The call below replaces the whole attribute set, so the other attributes are carried over.
  const DWORD changed = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                                  : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!SetFileAttributesW(path.c_str(), changed)) {
    throw std::runtime_error("cannot change the attributes of " + path.string());
  }
}

std::int64_t modified_seconds_of(const fs::path& path) {
  const FILETIME written = information_of(path).ftLastWriteTime;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // After the epoch is taken off, 15000000 ticks give 1 second and -1 tick gives -1.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                written.dwLowDateTime) -
      kUnixEpochInFileTime;
  // Rounded down, before 1970 too.
  return ticks >= 0 ? ticks / kFileTimePerSecond
                    : -((-ticks + kFileTimePerSecond - 1) / kFileTimePerSecond);
}

void set_modified_seconds(const fs::path& path, std::int64_t seconds) {
  // The epoch is added after scaling: 1 second becomes 116444736010000000 ticks, which are then
  // split into low and high halves.
  const auto ticks =
      static_cast<std::uint64_t>(seconds * kFileTimePerSecond + kUnixEpochInFileTime);
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  OwnHandle item(path, FILE_WRITE_ATTRIBUTES);
  // The creation time is left alone by the null argument; the access time is set along with the
  // modification time.
  if (!SetFileTime(item.get(), nullptr, &time, &time)) {
    throw std::runtime_error("cannot set the times of " + path.string());
  }
}

ItemIdentity identity_of(const fs::path& path) {
  const BY_HANDLE_FILE_INFORMATION info = information_of(path);
  // Volume and index belong together, since an index identifies a file only within its volume.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool link_to(const fs::path& target, const fs::path& link) {
  // Windows records in the link whether it is a folder's. A target that does not exist counts as a
  // file.
  const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  // Some versions of Wine report success and make nothing: only a reparse point counts.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

ReadLock::ReadLock(const fs::path& path) {
  // The sharing argument of 0 makes other opens fail while this handle lives, and makes this open
  // fail if another program already has the file open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure is INVALID_HANDLE_VALUE and not null, so it is left out and the destructor closes only
  // a real handle.
  if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

ReadLock::~ReadLock() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool make_named_pipe(const fs::path&) {
  return false;
}

}  // namespace lockmere::test
