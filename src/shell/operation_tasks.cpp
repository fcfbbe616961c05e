#include "shell/operation_tasks.hpp"

#include <source_location>
#include <utility>

#include "common/one_line.hpp"
#include "decrypt/decrypt.hpp"
#include "encrypt/encrypt.hpp"
#include "logs/logs.hpp"
#include "shell/runtime.hpp"

namespace lockmere::shell {
namespace {

// How an operation that ran on a worker ends for the page: with its value; with the cancel
// as it stands (the user's choice, not a failure); or with any other failure logged to
// diagnostics (as recorded at `where`) and shown in the words `page_message` gives it.
struct OperationEnd {
  std::string_view task;       // "Encryption task", for an abnormal end of the worker
  std::string_view operation;  // "encryption", as the diagnostics log names it
  std::string_view cancelled;  // the operation's cancel text
  std::string (*page_message)(std::string_view raw_error);
};

template <class Value>
Result<Value> operation_result(const AppHandle& app, WorkerOutcome<Result<Value>> outcome,
                               const OperationEnd& end, const std::string& context,
                               const std::source_location& where) {
  if (!outcome) return fail(std::string(end.task) + " failed: " + outcome.error().reason);
  if (*outcome) return std::move(**outcome);

  // An error text is one line; a name quoted in it keeps its controls only as escapes.
  const std::string raw_error = escape_controls(outcome->error());
  if (raw_error == end.cancelled) return fail(raw_error);
  logs::log_diagnostic_failure(app, end.operation, raw_error, context, where);
  return fail(end.page_message(raw_error));
}

}  // namespace

Result<std::string> run_encrypt_task(std::shared_ptr<const AppHandle> app, EncryptRequest request,
                                     EncryptOperation operation) {
  // The worker gets its own reference to the handle; this task keeps `app` for the entry.
  std::string context = encryption_failure_context(request.input_paths);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_paths, std::move(request.password),
                         request.output_path);
      });
  return operation_result(*app, std::move(outcome),
                          {"Encryption task", "encryption", encrypt::kEncryptionCancelled,
                           encrypt::encrypt_page_message},
                          context, std::source_location::current());
}

Result<std::string> run_decrypt_task(std::shared_ptr<const AppHandle> app, DecryptRequest request,
                                     DecryptOperation operation) {
  std::string context = decryption_failure_context(request.input_path);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_path, std::move(request.password),
                         request.output_dir);
      });
  return operation_result(
      *app, std::move(outcome),
      {"Decryption task", "decryption", decrypt::kDecryptionCancelled, decrypt::user_decrypt_error},
      context, std::source_location::current());
}

Result<decrypt::VerifyReport> run_verify_task(std::shared_ptr<const AppHandle> app,
                                              VerifyRequest request, VerifyOperation operation) {
  std::string context = decryption_failure_context(request.input_path);
  auto outcome = run_on_worker(
      [worker_app = app, operation = std::move(operation), request = std::move(request)]() mutable {
        return operation(*worker_app, request.input_path, std::move(request.password));
      });
  return operation_result(*app, std::move(outcome),
                          {"Verification task", "verification", decrypt::kVerificationCancelled,
                           decrypt::user_decrypt_error},
                          context, std::source_location::current());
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
