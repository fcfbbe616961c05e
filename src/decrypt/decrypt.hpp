#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::decrypt {

// What a cancelled decryption returns, shown as it stands.
inline constexpr std::string_view kDecryptionCancelled = "Decryption cancelled.";

// Opens the container with the password and restores it into a new folder. Returns the
// restored folder's path, or the raw staged error text. Stops at the next chunk when
// cancelled through app.operations(), removes the partial folder, and returns
// kDecryptionCancelled.
Result<std::string> decrypt_to_restore_folder(const AppHandle& app, const std::string& input_path,
                                              SecretString password,
                                              const std::optional<std::string>& output_dir);

// Appended to a failed restore's error when the partial folder could not be deleted
// afterwards, followed by "{partial folder}; {item}: {error}".
inline constexpr std::string_view kCleanupStage = "; stage: removing partial restore folder ";

// The sentence the page shows for a raw decryption error.
std::string user_decrypt_error(std::string_view raw_error);

}  // namespace lockmere::decrypt
