// The user log: a short history of finished and failed operations, shown by the page.

#include <string>

#include "logs/append_file.hpp"
#include "logs/entry_framing.hpp"
#include "logs/flatten_line_breaks.hpp"
#include "logs/log_files.hpp"
#include "logs/logs.hpp"
#include "logs/read_text_file.hpp"
#include "platform/file_io.hpp"

namespace lockmere::logs {

void append_user_log(const AppHandle& app, std::string_view text) {
  Result<std::filesystem::path> path = user_log_path(app);
  if (!path) return;
  // Logging never fails its caller; a lost entry is accepted.
  (void)append_to_file(*path, frame_entry_now(text));
}

Result<std::string> get_log(const AppHandle& app) {
  return read_log_text(user_log_path(app), "No logs yet.");
}

Status clear_log(const AppHandle& app) {
  Result<std::filesystem::path> path = user_log_path(app);
  if (!path) return fail(path.error());
  // Deleted rather than truncated; a file that is already gone is no failure.
  return platform::remove_file_if_present(*path);
}

void log_failure(const AppHandle& app, std::string_view operation, std::string_view error) {
  append_user_log(app,
                  "FAILED " + flatten_line_breaks(operation) + ": " + flatten_line_breaks(error));
}

}  // namespace lockmere::logs
