// The commands that read and write the user log and the diagnostics log. They run on the
// main thread and only touch small files.

#include "logs/logs.hpp"
#include "shell/arguments.hpp"
#include "shell/command_bodies.hpp"

namespace lockmere::shell::commands {
namespace {

// Shared ending for the commands that return text: a success is moved into a JSON string, and a
// failure keeps its error text unchanged.
Result<nlohmann::ordered_json> text_or_error(Result<std::string> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return nlohmann::ordered_json(std::move(*outcome));
}

// For commands with nothing to return, so a success reaches the page as JSON null.
Result<nlohmann::ordered_json> null_or_error(Status outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> get_log(const AppPtr& app, Args&) {
  return text_or_error(logs::get_log(*app));
}

Result<nlohmann::ordered_json> clear_log(const AppPtr& app, Args&) {
  return null_or_error(logs::clear_log(*app));
}

// Answers null once the logger returns. Unlike clear_log, it has no failure of its own to pass on
// to the page.
Result<nlohmann::ordered_json> log_failure(const AppPtr& app, Args& args) {
  logs::log_failure(*app, text_arg(args, "operation"), text_arg(args, "error"));
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> get_diagnostic_log(const AppPtr& app, Args&) {
  return text_or_error(logs::get_diagnostic_log(*app));
}

// Both arguments are read without a check here, because run_command tests them against the
// command's ArgSpecs before it calls the body. A key renamed here must be renamed in that table
// too.
Result<nlohmann::ordered_json> log_diagnostic_warning(const AppPtr& app, Args& args) {
  logs::log_diagnostic_warning(*app, text_arg(args, "message"), object_arg(args, "context"));
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> log_diagnostic_session_start(const AppPtr& app, Args&) {
  logs::log_diagnostic_session_start(*app);
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> export_diagnostic_log(const AppPtr& app, Args& args) {
  return text_or_error(logs::export_diagnostic_log(*app, text_arg(args, "destinationPath")));
}

}  // namespace lockmere::shell::commands
