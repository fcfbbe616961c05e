// Placeholder until the logs are built: readers fail, writers do nothing.
#include "logs/logs.hpp"

namespace lockmere::logs {
// Shares its definitions with user_log.cpp, diagnostics_log.cpp, redact_home_dir.cpp and
// export_diagnostics.cpp, so a program links either this file or those four; both together would
// define the functions twice.
void append_user_log(const AppHandle&, std::string_view) {}
// An error rather than empty text lets the caller tell an unavailable log from an empty one.
Result<std::string> get_log(const AppHandle&) { return fail("The user log is not available yet."); }
Status clear_log(const AppHandle&) { return fail("The user log is not available yet."); }
void log_failure(const AppHandle&, std::string_view, std::string_view) {}
void append_diagnostic_entry(const AppHandle&, std::string_view) {}
Result<std::string> get_diagnostic_log(const AppHandle&) { return fail("The diagnostics log is not available yet."); }
void log_diagnostic_session_start(const AppHandle&) {}
void log_diagnostic_warning(const AppHandle&, std::string_view, const nlohmann::json&) {}
void log_diagnostic_failure(const AppHandle&, std::string_view, std::string_view, std::string_view,
                            const std::source_location&) {}
// Returns an unchanged copy, since the plain string result has no way to report failure.
std::string redact_home_dir(std::string_view text) { return std::string(text); }
Result<std::string> export_diagnostic_log(const AppHandle&, std::string_view) { return fail("Diagnostics export is not available yet."); }
}  // namespace lockmere::logs
