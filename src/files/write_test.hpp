#pragma once

// Proves, before any output is made, that a folder accepts a new file and lets it be
// deleted again, and turns a refusal into a sentence that tells the user what to do.

#include <string>

#include "common/result.hpp"

namespace lockmere::files {

// Creates ".lockmere-write-test-{pid}-{nanos}" in the folder, writes 21 bytes to it and
// deletes it. Fails with one of three messages; leaves nothing behind unless the
// deletion is what failed.
Status check_folder_writable(const std::string& folder);

}  // namespace lockmere::files
