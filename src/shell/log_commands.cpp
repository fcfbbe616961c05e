// The commands that read and write the user log and the diagnostics log. They run on the
// main thread and only touch small files.

#include "logs/logs.hpp"
#include "shell/arguments.hpp"
#include "shell/command_bodies.hpp"

namespace lockmere::shell::commands {
namespace {

Result<nlohmann::json> text_or_error(Result<std::string> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return nlohmann::json(std::move(*outcome));
}

Result<nlohmann::json> null_or_error(Status outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> get_log(const AppPtr& app, Args&) {
  return text_or_error(logs::get_log(*app));
}

Result<nlohmann::json> clear_log(const AppPtr& app, Args&) {
  return null_or_error(logs::clear_log(*app));
}

Result<nlohmann::json> log_failure(const AppPtr& app, Args& args) {
  logs::log_failure(*app, text_arg(args, "operation"), text_arg(args, "error"));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> get_diagnostic_log(const AppPtr& app, Args&) {
  return text_or_error(logs::get_diagnostic_log(*app));
}

Result<nlohmann::json> log_diagnostic_warning(const AppPtr& app, Args& args) {
  logs::log_diagnostic_warning(*app, text_arg(args, "message"), object_arg(args, "context"));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> log_diagnostic_session_start(const AppPtr& app, Args&) {
  logs::log_diagnostic_session_start(*app);
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> export_diagnostic_log(const AppPtr& app, Args& args) {
  return text_or_error(logs::export_diagnostic_log(*app, text_arg(args, "destinationPath")));
}

}  // namespace lockmere::shell::commands
