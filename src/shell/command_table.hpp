#pragma once

// The eighteen commands the page may call: their argument keys and types, their results
// and the thread they run on. The dispatcher and lockmere-cmd --help both read this table.

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::shell {

enum class ArgType {
  kText,        // a JSON string
  kTextOrNull,  // a JSON string, or null (a missing key counts as null)
  kTextArray,   // a JSON array of strings, possibly empty
  kBoolean,     // true or false
  kObject,      // a JSON object with members of any type
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  // Secret arguments are wiped from the argument object whatever becomes of the call.
  bool secret = false;
};

enum class RunsOn {
  kMainThread,    // inside the dispatcher, on the caller's thread
  kTask,          // on a task thread of its own
  kTaskAndWorker  // on a task thread that hands the heavy work to a blocking worker
};

// Runs a command whose arguments have already been checked against its ArgSpecs.
// The argument object is non-const so secret values can be wiped once taken.
using CommandBody = Result<nlohmann::ordered_json> (*)(const std::shared_ptr<const AppHandle>& app,
                                                       nlohmann::json& args);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  std::string_view result;  // what a success returns, for people reading --help
  RunsOn runs_on;
  CommandBody body;
};

// Every command, in the order --help lists them.
std::span<const CommandSpec> command_table();

// The command with exactly this name, or nullptr.
const CommandSpec* find_command(std::string_view name);

// Whether some command takes an argument of this name as a secret (a password): the page's
// messages are read with such arguments lifted out and wiped.
bool is_secret_argument(std::string_view key);

// "text", "text or null", "array of text", "boolean", "object".
std::string_view type_name(ArgType type);

// "main thread", "task", "task + worker".
std::string_view runs_on_name(RunsOn runs_on);

}  // namespace lockmere::shell
