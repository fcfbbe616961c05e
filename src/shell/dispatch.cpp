#include "shell/dispatch.hpp"

#include <utility>

#include "shell/arguments.hpp"
#include "shell/command_table.hpp"
#include "shell/runtime.hpp"

namespace lockmere::shell {
namespace {

// Checks the arguments, then runs the body. Nothing escapes as an exception: a failure
// the body did not expect becomes the call's error text.
Result<nlohmann::ordered_json> run_command(const CommandSpec& command,
                                           const std::shared_ptr<const AppHandle>& app,
                                           nlohmann::json& args) {
  Result<nlohmann::ordered_json> outcome;
  try {
    auto checked = check_arguments(command, args);
    outcome = checked ? command.body(app, args) : fail(std::move(checked.error()));
  } catch (...) {
    outcome = fail("Command \"" + std::string(command.name) +
                   "\" failed: " + describe_current_exception());
  }
  wipe_secret_args(command, args);
  return outcome;
}

// What an asynchronous call carries onto its task thread.
struct PendingCall {
  const CommandSpec& command;
  nlohmann::json args;
  std::shared_ptr<const AppHandle> app;
  Responder respond;
};

}  // namespace

bool dispatch(std::string_view name, nlohmann::json args, std::shared_ptr<const AppHandle> app,
              Responder respond) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr) return false;

  if (command->runs_on == RunsOn::kMainThread) {
    // Settle outside run_command so a responder that throws is never called twice.
    Result<nlohmann::ordered_json> outcome = run_command(*command, app, args);
    respond(std::move(outcome));
    return true;
  }

  // The arguments are checked as the task's first step, not here.
  auto call = std::make_shared<PendingCall>(
      PendingCall{*command, std::move(args), std::move(app), std::move(respond)});
  auto started = spawn_task([call] {
    Result<nlohmann::ordered_json> outcome = run_command(call->command, call->app, call->args);
    call->respond(std::move(outcome));
  });
  if (!started) {
    wipe_secret_args(*command, call->args);
    call->respond(fail(std::move(started.error())));
  }
  return true;
}

std::string unknown_command_error(std::string_view name) {
  return "Unknown command \"" + std::string(name) + "\".";
}

}  // namespace lockmere::shell
