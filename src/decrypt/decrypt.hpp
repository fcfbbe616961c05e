#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::decrypt {

// What a cancelled decryption returns, shown as it stands.
inline constexpr std::string_view kDecryptionCancelled = "Decryption cancelled.";

// Opens the container with the password and restores it into a new folder. Returns the
// restored folder's path, or the raw staged error text. Stops at the next chunk when
// cancelled through app.operations(), removes the partial folder, and returns
// kDecryptionCancelled (followed by kCleanupStage and what is left, when the partial
// folder could not be removed).
Result<std::string> decrypt_to_restore_folder(const AppHandle& app, const std::string& input_path,
                                              SecretString password,
                                              const std::optional<std::string>& output_dir);

// Appended to a failed restore's error when the partial folder could not be deleted
// afterwards, followed by "{partial folder}; {item}: {error}".
inline constexpr std::string_view kCleanupStage = "; stage: removing partial restore folder ";

// Begins the error of a restore that was renamed into place but whose rename could not be
// made durable: the output exists under its final name, which the text says.
inline constexpr std::string_view kConfirmStage = "stage: confirming restored folder on disk; ";

// One entry of a verified container, as the restore would create it.
struct VerifiedEntry {
  std::string path;        // as stored in the archive
  std::uint64_t size = 0;  // a file's full length; 0 for a folder
  bool folder = false;
  bool read_only = false;
  std::int64_t modified = 0;  // seconds since 1970-01-01 UTC, as recorded
};

// What a verified container holds. `entries` lists the first kVerifyListingLimit entries
// in archive order; `truncated` says there were more.
struct VerifyReport {
  std::uint64_t file_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t total_bytes = 0;  // the files' lengths added up
  std::vector<VerifiedEntry> entries;
  bool truncated = false;
};

inline constexpr std::size_t kVerifyListingLimit = 1000;

// What a cancelled verification returns, shown as it stands.
inline constexpr std::string_view kVerificationCancelled = "Verification cancelled.";

// Reads the whole container with the password, authenticating every chunk, and puts every
// entry through the restore's checks without writing anything anywhere (the user log
// aside). Fails with the raw staged text a restore of the same container would fail with.
// Stops within one chunk or entry when cancelled through app.operations() and returns
// kVerificationCancelled.
Result<VerifyReport> verify_container(const AppHandle& app, const std::string& input_path,
                                      SecretString password);

// {"fileCount", "folderCount", "totalBytes", "entries": [{"path", "size", "kind",
// "readOnly", "modified"}...], "truncated"}, members in that order.
nlohmann::ordered_json to_json(const VerifyReport& report);

// The sentence the page shows for a raw decryption error.
std::string user_decrypt_error(std::string_view raw_error);

}  // namespace lockmere::decrypt
