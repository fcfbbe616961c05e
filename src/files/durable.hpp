#pragma once

// Getting written data onto the disk before success is reported: a rename is only as
// durable as the data it names and the folder entry that records it.

#include <string>

#include "common/result.hpp"

namespace lockmere::files {

// The file's content (and the size needed to read it back) is on the disk.
Status sync_file_data(int fd);

// An open folder's entries (a rename into it) are on the disk.
Status sync_folder(int folder_fd);

// Opens the folder that holds `path` and syncs it.
Status sync_parent_folder(const std::string& path);

// Everything written to the file system that holds `fd` is on the disk. One call covers a
// whole restored tree, which is cheaper than one flush per file; where the system cannot
// do that (platform::files_need_their_own_flush), each file was flushed as it was written.
Status sync_file_system(int fd);

}  // namespace lockmere::files
