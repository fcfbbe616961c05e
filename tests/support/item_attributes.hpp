#pragma once

// What tests look at and set on items the way each system keeps it: the read-only state
// (POSIX: the write bits; Windows: the read-only attribute), times, links, and a stamp of
// everything that writing to or touching an item changes. Links are never followed.

#include <cstdint>
#include <filesystem>

namespace lockmere::test {

// POSIX: no write bit at all; Windows: the read-only attribute.
bool nobody_may_write(const std::filesystem::path& path);
// POSIX: the owner's write bit; Windows: no read-only attribute.
bool owner_may_write(const std::filesystem::path& path);
// POSIX: mode 0444 for a file, 0555 for a folder; Windows: the read-only attribute.
void make_read_only(const std::filesystem::path& path);

// Seconds since 1970-01-01 UTC, rounded down.
std::int64_t modified_seconds(const std::filesystem::path& path);
std::int64_t accessed_seconds(const std::filesystem::path& path);
// Sets both the access and the modification time.
void set_times(const std::filesystem::path& path, std::int64_t seconds);

// A link at `link` to the folder or file `target`: POSIX a symbolic link; Windows a
// junction for a folder, a symbolic link for a file. False where the system (or the user's
// privileges) makes no such link.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);
// POSIX: a symbolic link; Windows: a reparse point.
bool is_link(const std::filesystem::path& path);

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
