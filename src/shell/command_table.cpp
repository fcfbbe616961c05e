/*
 * Describes the program's commands in one constant table and answers questions about it. Each row
 * ties a command's name to its argument specifications, a description of its result, the kind of
 * thread it runs on and the function that does the work. find_command gets from a name to its row,
 * whose specifications check_arguments and wipe_secret_args then follow. A new command therefore
 * needs a row here as well as a body declared in command_bodies.hpp.
 */
#include "shell/command_table.hpp"

#include <array>

#include "shell/command_bodies.hpp"

namespace lockmere::shell {
namespace {

using enum ArgType;
using enum RunsOn;

// The order within these arrays is the order of checking: a log_failure call that lacks both keys
// is told about "operation" only.
constexpr std::array<ArgSpec, 2> kLogFailureArgs{{{"operation", kText}, {"error", kText}}};
constexpr std::array<ArgSpec, 2> kWarningArgs{{{"message", kText}, {"context", kObject}}};
constexpr std::array<ArgSpec, 1> kExportArgs{{{"destinationPath", kText}}};
constexpr std::array<ArgSpec, 1> kProtectionArgs{{{"enabled", kBoolean}}};
constexpr std::array<ArgSpec, 1> kLeftoversArgs{{{"path", kText}}};
constexpr std::array<ArgSpec, 1> kShowArgs{{{"path", kText}}};
// An empty array passes the check, so the body can be called with no paths at all.
constexpr std::array<ArgSpec, 1> kPreflightArgs{{{"inputPaths", kTextArray}}};
// The third value marks the password as secret, which is what wipe_secret_args and
// is_secret_argument go by. A password argument added without it would be treated as ordinary
// text. The output path may be null or left out.
constexpr std::array<ArgSpec, 3> kEncryptArgs{
    {{"inputPaths", kTextArray}, {"password", kText, true}, {"outputPath", kTextOrNull}}};
constexpr std::array<ArgSpec, 3> kDecryptArgs{
    {{"inputPath", kText}, {"password", kText, true}, {"outputDir", kTextOrNull}}};
constexpr std::array<ArgSpec, 2> kVerifyArgs{{{"inputPath", kText}, {"password", kText, true}}};

// The count has to grow with the rows; with 18, a nineteenth does not compile. The thread column
// matters to cancel_operation: it runs on the main thread while encrypt_file and decrypt_file run
// off it, so a request to stop does not have to wait for the work it is meant to end.
const std::array<CommandSpec, 18> kCommands{{
    {"get_log", {}, "text: the user log", kMainThread, commands::get_log},
    {"clear_log", {}, "null", kMainThread, commands::clear_log},
    {"log_failure", kLogFailureArgs, "null", kMainThread, commands::log_failure},
    {"get_diagnostic_log",
     {},
     "text: the diagnostics log",
     kMainThread,
     commands::get_diagnostic_log},
    {"log_diagnostic_warning", kWarningArgs, "null", kMainThread, commands::log_diagnostic_warning},
    {"log_diagnostic_session_start",
     {},
     "null",
     kMainThread,
     commands::log_diagnostic_session_start},
    {"export_diagnostic_log", kExportArgs, "text: the export's path", kMainThread,
     commands::export_diagnostic_log},
    {"set_password_screen_capture_protection", kProtectionArgs, "null", kMainThread,
     commands::set_password_screen_capture_protection},
    {"open_website", {}, "null", kMainThread, commands::open_website},
    {"open_download_page", {}, "null", kMainThread, commands::open_download_page},
    {"show_in_folder", kShowArgs, "null", kTask, commands::show_in_folder},
    {"get_selection_preflight", kPreflightArgs, "object: the selection preflight", kTaskAndWorker,
     commands::get_selection_preflight},
    {"encrypt_file", kEncryptArgs, "text: the new container's path", kTaskAndWorker,
     commands::encrypt_file},
    {"decrypt_file", kDecryptArgs, "text: the restored folder's path", kTaskAndWorker,
     commands::decrypt_file},
    {"cancel_operation", {}, "null", kMainThread, commands::cancel_operation},
    {"find_partial_leftovers", kLeftoversArgs,
     "array of text: leftover partial outputs beside path", kMainThread,
     commands::find_partial_leftovers},
    {"verify_file", kVerifyArgs, "object: what the container holds, and the first entries",
     kTaskAndWorker, commands::verify_file},
    {"get_update_manifest",
     {},
     "object: the release manifest",
     kTask,
     commands::get_update_manifest},
}};

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

// The name has to match exactly, including case. An unknown name gives a null pointer, which the
// caller has to test for; any other result points into the constant table and stays valid while
// the program runs.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Judges a key by its name alone, across all commands. "password" is secret because encrypt_file
// marks it so, whichever command it was sent to, while "inputPath" is not, since neither
// decrypt_file nor verify_file marks it.
bool is_secret_argument(std::string_view key) {
  for (const CommandSpec& command : kCommands) {
    for (const ArgSpec& arg : command.args) {
      if (arg.secret && arg.key == key) return true;
    }
  }
  return false;
}

// A new ArgType needs a case here and in expected_form, but above all in has_type, which would
// otherwise refuse every value for it.
std::string_view type_name(ArgType type) {
  switch (type) {
    case kText:
      return "text";
    case kTextOrNull:
      return "text or null";
    case kTextArray:
      return "array of text";
    case kBoolean:
      return "boolean";
    case kObject:
      return "object";
  }
  return "value";
}

std::string_view runs_on_name(RunsOn runs_on) {
  switch (runs_on) {
    case kMainThread:
      return "main thread";
    case kTask:
      return "task";
    case kTaskAndWorker:
      return "task + worker";
  }
  // Reached only by a value that is none of the enumerators above.
  return "unknown";
}

}  // namespace lockmere::shell
