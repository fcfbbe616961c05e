#include "shell/operation_tasks.hpp"

#include <source_location>
#include <utility>

#include "common/one_line.hpp"
#include "decrypt/decrypt.hpp"
#include "encrypt/encrypt.hpp"
#include "logs/logs.hpp"
#include "shell/runtime.hpp"

namespace lockmere::shell {

Result<std::string> run_encrypt_task(std::shared_ptr<const AppHandle> app, EncryptRequest request,
                                     EncryptOperation operation) {
  // The worker gets its own reference to the handle; this task keeps `app` for the entry.
  std::string context = encryption_failure_context(request.input_paths);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_paths, std::move(request.password),
                         request.output_path);
      });
  if (!outcome) return fail("Encryption task failed: " + outcome.error().reason);
  if (*outcome) return std::move(**outcome);

  // An error text is one line; a name quoted in it keeps its controls only as escapes.
  const std::string raw_error = escape_controls(outcome->error());
  // A cancel is the user's choice, not a failure: it goes to the page as it stands.
  if (raw_error == encrypt::kEncryptionCancelled) return fail(raw_error);
  logs::log_diagnostic_failure(*app, "encryption", raw_error, context,
                               std::source_location::current());
  return fail(encrypt::encrypt_page_message(raw_error));
}

Result<std::string> run_decrypt_task(std::shared_ptr<const AppHandle> app, DecryptRequest request,
                                     DecryptOperation operation) {
  std::string context = decryption_failure_context(request.input_path);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_path, std::move(request.password),
                         request.output_dir);
      });
  if (!outcome) return fail("Decryption task failed: " + outcome.error().reason);
  if (*outcome) return std::move(**outcome);

  const std::string raw_error = escape_controls(outcome->error());
  if (raw_error == decrypt::kDecryptionCancelled) return fail(raw_error);
  logs::log_diagnostic_failure(*app, "decryption", raw_error, context,
                               std::source_location::current());
  return fail(decrypt::user_decrypt_error(raw_error));
}

Result<decrypt::VerifyReport> run_verify_task(std::shared_ptr<const AppHandle> app,
                                              VerifyRequest request, VerifyOperation operation) {
  std::string context = decryption_failure_context(request.input_path);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_path, std::move(request.password));
      });
  if (!outcome) return fail("Verification task failed: " + outcome.error().reason);
  if (*outcome) return std::move(**outcome);

  const std::string raw_error = escape_controls(outcome->error());
  if (raw_error == decrypt::kVerificationCancelled) return fail(raw_error);
  logs::log_diagnostic_failure(*app, "verification", raw_error, context,
                               std::source_location::current());
  return fail(decrypt::user_decrypt_error(raw_error));
}

Result<encrypt::SelectionPreflight> run_preflight_task(std::vector<std::string> input_paths,
                                                       PreflightOperation operation) {
  auto outcome =
      run_on_worker([operation = std::move(operation), input_paths = std::move(input_paths)] {
        return operation(input_paths);
      });
  if (!outcome) return fail("Selection preflight failed: " + outcome.error().reason);
  return std::move(*outcome);
}

}  // namespace lockmere::shell
