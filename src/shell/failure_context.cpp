/*
 * Builds the text a diagnostics failure entry carries about an operation's inputs. The task
 * functions call it before the request moves into the worker, while the paths can still be read.
 * Control characters in a path are escaped first, then the home folder is redacted.
 */
#include "app/progress.hpp"
#include "common/one_line.hpp"
#include "logs/logs.hpp"
#include "platform/item_status.hpp"
#include "shell/operation_tasks.hpp"

namespace lockmere::shell {

std::string encryption_failure_context(const std::vector<std::string>& input_paths) {
  std::string context = "input_count: " + std::to_string(input_paths.size()) + "\ninput_paths:\n";
  for (std::size_t index = 0; index < input_paths.size(); ++index) {
    // The line break goes between entries, so the context ends without one.
    if (index > 0) context += '\n';
    context += "  - " + logs::redact_home_dir(escape_controls(input_paths[index]));
  }
  return context;
}

std::string decryption_failure_context(const std::string& input_path) {
  // The size the container has on disk, following a link as opening it would.
  std::string size = "unknown";
  if (!input_path.empty()) {
    auto status = platform::status_of_path(input_path, platform::Links::follow);
    if (status) size = format_size(status->size);
  }
  return "input_path: " + logs::redact_home_dir(escape_controls(input_path)) +
         "\ninput_size: " + size;
}

}  // namespace lockmere::shell
