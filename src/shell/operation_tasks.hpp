#pragma once

// The asynchronous operations behind encrypt_file, decrypt_file, verify_file and
// get_selection_preflight,
// after their arguments have been taken from the call. Each hands its pipeline to a worker,
// records pipeline failures in the diagnostics log where the command requires it, and turns
// every outcome into the text the page receives. The pipeline is a parameter so that tests
// can end a worker abnormally; the shipped commands always pass the real one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"
#include "decrypt/decrypt.hpp"
#include "encrypt/preflight.hpp"

namespace lockmere::shell {

struct EncryptRequest {
  std::vector<std::string> input_paths;
  SecretString password;
  std::optional<std::string> output_path;
};

using EncryptOperation =
    std::function<Result<std::string>(const AppHandle&, const std::vector<std::string>&,
                                      SecretString, const std::optional<std::string>&)>;

Result<std::string> run_encrypt_task(std::shared_ptr<const AppHandle> app, EncryptRequest request,
                                     EncryptOperation operation);

struct DecryptRequest {
  std::string input_path;
  SecretString password;
  std::optional<std::string> output_dir;
};

using DecryptOperation = std::function<Result<std::string>(
    const AppHandle&, const std::string&, SecretString, const std::optional<std::string>&)>;

Result<std::string> run_decrypt_task(std::shared_ptr<const AppHandle> app, DecryptRequest request,
                                     DecryptOperation operation);

struct VerifyRequest {
  std::string input_path;
  SecretString password;
};

using VerifyOperation = std::function<Result<decrypt::VerifyReport>(
    const AppHandle&, const std::string&, SecretString)>;

// Failures are recorded like a decryption's (operation "verification") and shown with the
// same sentences, since a verify fails exactly where the restore would.
Result<decrypt::VerifyReport> run_verify_task(std::shared_ptr<const AppHandle> app,
                                              VerifyRequest request, VerifyOperation operation);

using PreflightOperation =
    std::function<Result<encrypt::SelectionPreflight>(const std::vector<std::string>&)>;

Result<encrypt::SelectionPreflight> run_preflight_task(std::vector<std::string> input_paths,
                                                       PreflightOperation operation);

// What a diagnostics failure entry says about the inputs (home folder shown as "~").
std::string encryption_failure_context(const std::vector<std::string>& input_paths);
// Reads the input's size now; "unknown" when it cannot be read.
std::string decryption_failure_context(const std::string& input_path);

}  // namespace lockmere::shell
