#pragma once

// The user log and the diagnostics log. Writers never fail their caller;
// readers report the system's message.

#include <nlohmann/json.hpp>
#include <source_location>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::logs {

// User log ("lockmere.log").
void append_user_log(const AppHandle& app, std::string_view text);
Result<std::string> get_log(const AppHandle& app);
Status clear_log(const AppHandle& app);
void log_failure(const AppHandle& app, std::string_view operation, std::string_view error);

// Diagnostics log ("lockmere-diagnostics.log" and three rotated generations).
void append_diagnostic_entry(const AppHandle& app, std::string_view body);
Result<std::string> get_diagnostic_log(const AppHandle& app);
void log_diagnostic_session_start(const AppHandle& app);
void log_diagnostic_warning(const AppHandle& app, std::string_view message,
                            const nlohmann::json& context);
void log_diagnostic_failure(const AppHandle& app, std::string_view operation,
                            std::string_view error, std::string_view context,
                            const std::source_location& where);

// Replaces the user's home folder (HOME, USERPROFILE, HOMEDRIVE+HOMEPATH) by "~".
std::string redact_home_dir(std::string_view text);

// Writes the support export to destination; returns the destination as text.
Result<std::string> export_diagnostic_log(const AppHandle& app, std::string_view destination);

}  // namespace lockmere::logs
