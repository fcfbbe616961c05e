#pragma once

// Holes in a restored file. POSIX file systems leave unwritten ranges as holes by
// themselves; NTFS allocates every byte up to the end of a file unless the file is marked
// sparse before its data and length are set.

#include "common/result.hpp"

namespace lockmere::platform {

// Lets the file open in `fd` keep unwritten ranges as holes that cost no disk space
// (FSCTL_SET_SPARSE on Windows; nothing to do on POSIX). Fails with the system's message;
// a file system without sparse files (FAT) fails here too.
Status mark_file_sparse(int fd);

}  // namespace lockmere::platform
