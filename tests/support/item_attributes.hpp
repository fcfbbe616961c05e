#pragma once

// What tests look at and set on items the way each system keeps it: the read-only state
// (POSIX: the write bits; Windows: the read-only attribute), times, identities, links, named
// pipes, and a stamp of everything that writing to or touching an item changes.
// Links are never followed. Each fails with std::runtime_error where the system refuses.

#include <cstdint>
#include <filesystem>

namespace lockmere::test {

// POSIX: no write bit at all; Windows: the read-only attribute.
bool nobody_may_write(const std::filesystem::path& path);
// POSIX: the owner's write bit; Windows: no read-only attribute.
bool owner_may_write(const std::filesystem::path& path);
// POSIX: mode 0444 for a file, 0555 for a folder; Windows: the read-only attribute.
void make_read_only(const std::filesystem::path& path);
// POSIX: mode 0644 for a file, 0755 for a folder; Windows: no read-only attribute.
void make_writable(const std::filesystem::path& path);

// Seconds since 1970-01-01 UTC (negative before), rounded down.
std::int64_t modified_seconds(const std::filesystem::path& path);
std::int64_t accessed_seconds(const std::filesystem::path& path);
// Sets both the access and the modification time.
void set_times(const std::filesystem::path& path, std::int64_t seconds);

// A link at `link` to `target`: POSIX a symbolic link; Windows a junction (make_folder_link)
// or a symbolic link (make_file_link, marked as a folder's when `target` is one; `target`
// need not exist). False where the system or the user's privileges make no such link
// (Windows without the right to make links, and Wine, whose call for it makes nothing).
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);
// POSIX: a symbolic link; Windows: a reparse point.
bool is_link(const std::filesystem::path& path);

// Which file an item is: device and inode number on POSIX, volume serial number and file
// index on Windows.
struct ItemIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};
ItemIdentity identity_of(const std::filesystem::path& path);

// A named pipe (FIFO) in a folder. False on Windows, whose file systems hold none.
bool make_named_pipe(const std::filesystem::path& path);

// What creating, writing or touching an item changes, to the finest step the system keeps:
// POSIX the mode and the modification and status-change times; Windows the attributes and
// the last-write and change times.
struct ItemStamp {
  std::uint32_t mode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const ItemStamp&) const = default;
};
ItemStamp stamp_of(const std::filesystem::path& path);

}  // namespace lockmere::test
