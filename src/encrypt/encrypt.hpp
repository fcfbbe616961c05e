#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::encrypt {

// What a cancelled encryption returns, shown as it stands.
inline constexpr std::string_view kEncryptionCancelled = "Encryption cancelled.";

// Archives and encrypts the selection into one ".lmsecure" file. Returns the path of
// the new file, or the raw staged error text ("stage: ...; ..."). Stops at the next chunk
// or entry when cancelled through app.operations(), removes what it wrote, and returns
// kEncryptionCancelled (followed by kPartialCleanupStage and the file that is left, when
// the partial file could not be removed).
Result<std::string> encrypt_selection(const AppHandle& app,
                                      const std::vector<std::string>& input_paths,
                                      SecretString password,
                                      const std::optional<std::string>& output_path);

// Appended to a failed or cancelled encryption's error when its partial file could not be
// deleted afterwards, followed by "{partial file}; {error}".
inline constexpr std::string_view kPartialCleanupStage =
    "; stage: removing partial encrypted output ";

// The text the page shows for a raw encryption error.
std::string encrypt_page_message(std::string_view raw_error);

}  // namespace lockmere::encrypt
