#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::encrypt {

// Archives and encrypts the selection into one ".lmsecure" file. Returns the path of
// the new file, or the raw staged error text ("stage: ...; ...").
Result<std::string> encrypt_selection(const AppHandle& app,
                                      const std::vector<std::string>& input_paths,
                                      SecretString password,
                                      const std::optional<std::string>& output_path);

// The text the page shows for a raw encryption error.
std::string encrypt_page_message(std::string_view raw_error);

}  // namespace lockmere::encrypt
