#pragma once

// Where a container goes: the file the user chose, or a free name beside the first
// selected item after proving that folder is writable.

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "encrypt/output_file.hpp"

namespace lockmere::encrypt {

// Fails with the pipeline's staged texts for a missing folder, a refused write test or a
// stem that is not UTF-8. `inputs` is not empty.
Result<OutputPlan> choose_output(const std::vector<std::string>& inputs,
                                 const std::optional<std::string>& output_path);

// "{stem}.lmsecure" for one input, "encrypted_bundle_{stamp}.lmsecure" for several.
Result<std::string> default_output_name(const std::vector<std::string>& inputs);

}  // namespace lockmere::encrypt
