#pragma once

// What a finished output needs of the disk: its data flushed, a rename into place that
// never replaces anything, and the free space of the file system it is written to.

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace lockmere::platform {

// The file's content (and the size needed to read it back) is on the disk: fdatasync,
// FlushFileBuffers. Fails with the system's message.
Status flush_file_data(int fd);

// Pushing a file's data towards the disk while it is still being written, so that the final
// flush finds little left to do. These are hints that add nothing to durability: only
// flush_file_data makes a promise.
//
// Starts writing back the given range without waiting (Linux: sync_file_range with
// SYNC_FILE_RANGE_WRITE). Returns false, with nothing done, where the system or the file
// system has no such call (Windows, some file systems): the caller stops asking.
bool start_writeback(int fd, std::uint64_t offset, std::uint64_t length);
// Waits until the given range, written back earlier, is on the disk. A failure is a failure
// to write the file: after it, flush_file_data may no longer report the same error.
Status wait_for_writeback(int fd, std::uint64_t offset, std::uint64_t length);
// Lets the system drop the range's pages from its cache (they are on the disk), so that
// writing a large file does not push other files out of memory. Nothing where the system
// has no such advice.
void drop_cached_range(int fd, std::uint64_t offset, std::uint64_t length);

// The folder's entries (a rename into it) are on the disk: fsync of the open folder on
// POSIX. Windows has nothing to do: NTFS journals folder entries, and the rename into place
// is written through.
Status flush_folder(int folder_fd);

// Everything written to the file system that holds `fd` is on the disk: syncfs on POSIX,
// one call for a whole restored tree, cheaper than one flush per file. Windows lets only
// administrators flush a whole volume, so there writers flush each file before closing it
// (when files_need_their_own_flush()) and this has nothing left to do.
Status flush_file_system(int fd);
bool files_need_their_own_flush();

// Renames `from` to `to`, both names inside the folder open in `parent_fd`, never
// replacing anything found under `to` (Linux: renameat2 with RENAME_NOREPLACE; Windows:
// MoveFileExW without MOVEFILE_REPLACE_EXISTING, written through). False, with nothing
// done, when the file system has no such rename (some network and user-space file systems
// on Linux); a clash fails with the system's "exists" message.
Result<bool> rename_no_replace_at(int parent_fd, const std::string& from, const std::string& to);

// The same guarantee where the file system has no such rename (POSIX): `to` is claimed
// by creating it as an empty folder (which fails if the name is taken), and `from` then
// replaces only that empty folder of its own; a rename that fails removes the claim again,
// unless something was put into it meanwhile. Windows' rename never replaces a folder, so
// there this is the plain no-replace rename.
Status rename_into_claimed_name_at(int parent_fd, const std::string& from, const std::string& to);

// The bytes the user may still write to the file system that holds the open folder
// `folder_fd`; saturates instead of wrapping.
Result<std::uint64_t> free_space_at(int folder_fd);

}  // namespace lockmere::platform
