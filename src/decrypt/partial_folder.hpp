#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::decrypt {

// The folder a restore is written into, open, with the folder that holds it; the
// parent's descriptor then names both the partial and the final folder for the rest of
// the run.
struct PartialFolder {
  UniqueFd parent_fd;
  UniqueFd fd;
  std::string name;
};

// Creates the partial folder as a new folder and opens it. A folder that already exists
// under that name is never reused (it could hold anything) and is left as it is: the
// call fails with "stage: creating partial restore folder {path}; {error}".
Result<PartialFolder> create_partial_folder(const std::filesystem::path& partial);

// Renames the folder `from` to `to`, both inside `parent_fd`, never replacing anything
// found under `to` (a clash fails with EEXIST's text). File systems without the
// no-replace rename get the same through move_folder_into_claimed_name.
Status move_folder_no_replace(int parent_fd, const std::string& from, const std::string& to);

// The no-replace rename built from plain operations: `to` is claimed by creating it as an
// empty folder (which fails if the name is taken), and `from` then replaces only that
// empty folder of its own. A rename that fails removes the claim again, unless something
// was put into it meanwhile.
Status move_folder_into_claimed_name(int parent_fd, const std::string& from, const std::string& to);

}  // namespace lockmere::decrypt
