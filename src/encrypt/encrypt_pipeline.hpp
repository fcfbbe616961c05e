#pragma once

// The encrypt pipeline with the scrypt work factor supplied by the caller. The program
// itself always calibrates (encrypt_selection); unit tests that link the library use this
// to run at a low work factor.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::encrypt {

Result<std::string> encrypt_selection_with_work_factor(
    const AppHandle& app, const std::vector<std::string>& input_paths, SecretString password,
    const std::optional<std::string>& output_path, const std::function<int()>& work_factor);

}  // namespace lockmere::encrypt
