// The diagnostics log: session starts, failed operations and warnings from the page, for
// support. Appends rotate the file so its size on disk stays bounded.

#include <mutex>

#include "logs/append_file.hpp"
#include "logs/diagnostic_bodies.hpp"
#include "logs/diagnostics_rotation.hpp"
#include "logs/entry_framing.hpp"
#include "logs/log_files.hpp"
#include "logs/logs.hpp"
#include "logs/read_text_file.hpp"

namespace lockmere::logs {

void append_diagnostic_entry(const AppHandle& app, std::string_view body) {
  Result<std::filesystem::path> path = diagnostics_path(app, 0);
  if (!path) return;
  std::string entry = frame_entry_now(body);

  // The size check, the renames and the append form one step for this process; without the
  // lock a main-thread entry and a worker's entry could both rotate the same full file.
  std::lock_guard<std::mutex> lock(app.diagnostics_mutex());
  rotate_diagnostics_if_needed(app, entry.size());
  // Logging never fails its caller; a lost entry is accepted.
  (void)append_to_file(*path, entry);
}

Result<std::string> get_diagnostic_log(const AppHandle& app) {
  return read_log_text(diagnostics_path(app, 0), "No diagnostics yet.");
}

void log_diagnostic_session_start(const AppHandle& app) {
  append_diagnostic_entry(app, session_start_body());
}

void log_diagnostic_warning(const AppHandle& app, std::string_view message,
                            const nlohmann::json& context) {
  append_diagnostic_entry(app, warning_body(message, context));
}

void log_diagnostic_failure(const AppHandle& app, std::string_view operation,
                            std::string_view error, std::string_view context,
                            const std::source_location& where) {
  append_diagnostic_entry(app, failure_body(operation, error, context, where));
}

}  // namespace lockmere::logs
