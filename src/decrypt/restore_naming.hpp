#pragma once

// Names of restore folders: "{base}_restored_{stamp}" beside the container, made unique
// with a counter, and the ".partial" folder the restore is written into first. None of
// these functions creates anything; they only look at which names are taken.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::decrypt {

// The stem with every "encrypted" (in any letter case) replaced by "decrypted".
std::string restore_base_name(std::string_view stem);

// "{base}_restored_{stamp}" in the output folder, or the first free "_{n}" variant
// (n = 1..999); fails with "Could not create a unique output folder.".
Result<std::filesystem::path> unique_restore_folder(const std::filesystem::path& output_folder,
                                                    std::string_view base_name);

// Same, with the stamp supplied (the clock read once by the caller).
Result<std::filesystem::path> unique_restore_folder_at(const std::filesystem::path& output_folder,
                                                       std::string_view base_name,
                                                       std::string_view stamp);

// "{name}.partial" beside the final folder, or the first free "{name}_{n}.partial"
// (n = 1..999), else "{seconds}_{name}.partial" without looking at the disk.
std::filesystem::path partial_restore_path(const std::filesystem::path& final_folder);

}  // namespace lockmere::decrypt
