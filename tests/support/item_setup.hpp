#pragma once

// Setting up items the way each system keeps them, for tests of the walks and the archive
// writer: the read-only state, modification times, identities, links and named pipes.
// Links are never followed. Each fails with std::runtime_error where the system refuses.

#include <cstdint>
#include <filesystem>

namespace lockmere::test {

// POSIX: mode 0444 (a file) or 0555 (a folder) when read-only, 0644 or 0755 when not;
// Windows: the read-only attribute set or cleared.
void set_read_only(const std::filesystem::path& path, bool read_only);

// Seconds since 1970-01-01 UTC (negative before), whole seconds.
std::int64_t modified_seconds_of(const std::filesystem::path& path);
void set_modified_seconds(const std::filesystem::path& path, std::int64_t seconds);

// Which file an item is: device and inode number on POSIX, volume serial number and file
// index on Windows.
struct ItemIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};
ItemIdentity identity_of(const std::filesystem::path& path);

// A symbolic link at `link` to `target` (which need not exist). False where the system or
// the user's privileges make no such link (Windows without the right to make links, and
// Wine, whose call for it makes nothing).
bool link_to(const std::filesystem::path& target, const std::filesystem::path& link);

// Keeps a file open the way a program that locks its file does, so that nobody else may
// open it to read it until the object goes: Windows opens it without sharing. POSIX has
// no such lock; there held() is false.
class ReadLock {
 public:
  explicit ReadLock(const std::filesystem::path& path);
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  ~ReadLock();
  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// A named pipe (FIFO) in a folder. False on Windows, whose file systems hold none.
bool make_named_pipe(const std::filesystem::path& path);

}  // namespace lockmere::test
