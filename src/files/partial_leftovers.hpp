#pragma once

// Partial outputs that an interrupted earlier run (a crash, a power cut, a killed process)
// left in a folder: a container's "….partial" file (recognised by its content, since the
// user names the container) or a restore's "…_restored_{stamp}.partial" folder, which may
// hold decrypted files. They are only named, so the
// user can remove them; nothing here deletes anything.

#include <string>
#include <vector>

namespace lockmere::files {

// The names of such leftovers directly inside `folder`, sorted; empty when there are none
// or the folder cannot be listed.
std::vector<std::string> find_partial_leftovers(const std::string& folder);

// The same for the folder that holds `output` (a new container or restored folder).
std::vector<std::string> find_partial_leftovers_beside(const std::string& output);

// The user-log line naming them, or empty when there are none.
std::string leftovers_log_line(const std::string& output);

}  // namespace lockmere::files
