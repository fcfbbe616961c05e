#pragma once

// Getting written data onto the disk before success is reported: a rename is only as
// durable as the data it names and the folder entry that records it.

#include <string>

#include "common/result.hpp"

namespace lockmere::files {

// fdatasync: the file's content (and the size needed to read it back) is on the disk.
Status sync_file_data(int fd);

// fsync of an open folder: its entries (a rename into it) are on the disk.
Status sync_folder(int folder_fd);

// Opens the folder that holds `path` and syncs it.
Status sync_parent_folder(const std::string& path);

// syncfs: everything written to the file system that holds `fd` is on the disk. One call
// covers a whole restored tree, which is cheaper than one fsync per file.
Status sync_file_system(int fd);

}  // namespace lockmere::files
