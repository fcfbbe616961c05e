#include "logs/diagnostic_bodies.hpp"

#include <algorithm>
#include <vector>

#include "app/config.hpp"
#include "common/one_line.hpp"
#include "logs/flatten_line_breaks.hpp"
#include "logs/logs.hpp"

namespace lockmere::logs {
namespace {

std::string version_line() {
  return "app_version: " + std::string(config::kVersion);
}
std::string platform_line() {
  return "platform: " + std::string(config::kPlatform);
}

// A warning's context may quote names (a file, a folder, a path), and a name may hold
// line feeds or terminal escapes: written as they are, they could end this entry early and
// forge another after it. Keys and string values are escaped as every quoted name is; the
// compact JSON of other values escapes its own controls.
std::string context_value_text(const nlohmann::json& value) {
  if (value.is_string()) {
    return redact_home_dir(escape_controls(value.get_ref<const std::string&>()));
  }
  // Replacing invalid UTF-8 keeps dump() from throwing; values that came through the JSON
  // reader are valid anyway.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string context_lines(const nlohmann::json& context) {
  std::vector<std::string> lines;
  if (context.is_object()) {
    for (const auto& [key, value] : context.items())
      lines.push_back("  " + escape_controls(key) + ": " + context_value_text(value));
  }
  // Whole lines are compared, so the ": " after a key takes part ("a-b" before "a").
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace

std::string session_start_body() {
  return "SESSION START\n" + version_line() + "\n" + platform_line();
}

std::string warning_body(std::string_view message, const nlohmann::json& context) {
  return "WARNING\nmessage: " + redact_home_dir(escape_controls(flatten_line_breaks(message))) +
         "\ncontext:\n" +
         context_lines(context);
}

std::string failure_body(std::string_view operation, std::string_view error,
                         std::string_view context, const std::source_location& where) {
  std::string body = "FAILED " + std::string(operation) + "\n" + version_line() + "\n";
  body += "location: " + std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
          std::to_string(where.column()) + "\n";
  body += platform_line() + "\n";
  body += "context:\n" + redact_home_dir(context) + "\n";
  body += "error: " + redact_home_dir(error);
  return body;
}

}  // namespace lockmere::logs
