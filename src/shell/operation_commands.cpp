// The five asynchronous commands (each runs on its own task thread; see operation_tasks.hpp
// for the work they hand to a worker), the one that stops encrypt_file, decrypt_file or
// verify_file, and the one that names what interrupted earlier runs left beside their output.

#include "common/utf8.hpp"
#include "decrypt/decrypt.hpp"
#include "encrypt/encrypt.hpp"
#include "encrypt/preflight.hpp"
#include "files/partial_leftovers.hpp"
#include "shell/arguments.hpp"
#include "shell/command_bodies.hpp"
#include "shell/operation_tasks.hpp"
#include "update/update.hpp"

namespace lockmere::shell::commands {
namespace {

Result<nlohmann::ordered_json> text_or_error(Result<std::string> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return nlohmann::ordered_json(std::move(*outcome));
}

}  // namespace

Result<nlohmann::ordered_json> get_selection_preflight(const AppPtr&, Args& args) {
  auto preflight =
      run_preflight_task(text_array_arg(args, "inputPaths"), encrypt::selection_preflight);
  if (!preflight) return fail(std::move(preflight.error()));
  return nlohmann::ordered_json(encrypt::to_json(*preflight));
}

Result<nlohmann::ordered_json> encrypt_file(const AppPtr& app, Args& args) {
  EncryptRequest request;
  request.input_paths = text_array_arg(args, "inputPaths");
  request.password = take_secret_arg(args, "password");
  request.output_path = optional_text_arg(args, "outputPath");
  return text_or_error(run_encrypt_task(app, std::move(request), encrypt::encrypt_selection));
}

Result<nlohmann::ordered_json> decrypt_file(const AppPtr& app, Args& args) {
  DecryptRequest request;
  request.input_path = text_arg(args, "inputPath");
  request.password = take_secret_arg(args, "password");
  request.output_dir = optional_text_arg(args, "outputDir");
  return text_or_error(
      run_decrypt_task(app, std::move(request), decrypt::decrypt_to_restore_folder));
}

Result<nlohmann::ordered_json> verify_file(const AppPtr& app, Args& args) {
  VerifyRequest request;
  request.input_path = text_arg(args, "inputPath");
  request.password = take_secret_arg(args, "password");
  auto report = run_verify_task(app, std::move(request), decrypt::verify_container);
  if (!report) return fail(std::move(report.error()));
  return decrypt::to_json(*report);
}

Result<nlohmann::ordered_json> get_update_manifest(const AppPtr&, Args&) {
  // The check waits on the network itself, so it runs on the task without a worker.
  auto manifest = update::check_for_update();
  if (!manifest) return fail(std::move(manifest.error()));
  return nlohmann::ordered_json(update::to_json(*manifest));
}

Result<nlohmann::ordered_json> cancel_operation(const AppPtr& app, Args&) {
  // The operation notices at its next chunk or entry and answers its own call with the
  // cancel sentence once its partial output is removed.
  app->operations().cancel_running();
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> find_partial_leftovers(const AppPtr&, Args& args) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (std::string& name : files::find_partial_leftovers_beside(text_arg(args, "path"))) {
    names.push_back(to_text_lossy(name));
  }
  return names;
}

}  // namespace lockmere::shell::commands
