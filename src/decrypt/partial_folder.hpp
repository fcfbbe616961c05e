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

}  // namespace lockmere::decrypt
