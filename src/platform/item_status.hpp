#pragma once

// What the program reads of an item's attributes: its kind, size, identity, read-only
// state and modification time, from a path, from a name inside an open folder, or from an
// open descriptor. POSIX reads them with stat, lstat, fstatat and fstat; Windows from the
// handle (GetFileInformationByHandle), where a reparse point is a link when its tag is a
// name surrogate (symbolic link, junction, mount point) and otherwise the file or folder it
// appears to be.

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace lockmere::platform {

enum class ItemKind : std::uint8_t { folder, file, link, other };

// Which file an item is, so a walk can leave out the file it is writing: the device and
// inode number on POSIX, the volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ItemStatus {
  ItemKind kind = ItemKind::other;
  std::uint64_t size = 0;  // a negative size counts as 0
  FileIdentity identity;
  // POSIX: the owner may not write (the owner's write bit is clear); Windows: the
  // read-only attribute.
  bool read_only = false;
  std::int64_t modified_seconds = 0;  // since 1970-01-01 UTC, rounded down
};

// Whether a link (a name-surrogate reparse point on Windows) is looked at itself or followed
// to its target.
enum class Links : std::uint8_t { own, follow };

// Each fails with the system's message.
Result<ItemStatus> status_of_path(const std::string& utf8_path, Links links);
Result<ItemStatus> status_at(int folder_fd, const std::string& name, Links links);
Result<ItemStatus> status_of(int fd);

}  // namespace lockmere::platform
