/*
 * Builds the text that explains how to call lockmere-cmd and returns it as one string, leaving the
 * printing to the caller. A fixed part covers usage, input, output and cancelling, with the stop
 * keys or signals chosen at compile time. The command list is generated from
 * shell::command_table(), so a change to the table appears here without an edit.
 */
#include "help_text.hpp"

#include "shell/command_table.hpp"

namespace lockmere::cmd {
namespace {

// How a user asks a running command to stop, in this system's words.
#ifdef _WIN32
constexpr const char* kStopRequests = "Ctrl+C or Ctrl+Break";
#else
constexpr const char* kStopRequests = "SIGINT or SIGTERM";
#endif

}  // namespace

std::string help_text() {
  // kStopRequests is wrapped in a std::string because C++ cannot add two C strings with +.
  std::string text =
      "Usage: lockmere-cmd NAME < arguments.json\n"
      "       lockmere-cmd --help\n"
      "\n"
      "Runs one command the way the window's page calls it. The arguments are one JSON\n"
      "object on standard input (empty input means {}); passwords go there, never on the\n"
      "command line. The result is printed on standard output as JSON; a failure prints its\n"
      "error text as a JSON string and exits with status 1. Events are printed on standard\n"
      "error, one JSON line each: {\"event\": NAME, \"payload\": VALUE}.\n" +
      std::string(kStopRequests) +
      " cancels encrypt_file or decrypt_file like the page's Cancel: the partial\n"
      "output is removed and the cancel sentence printed as the failure.\n"
      "\n"
      "Commands:\n";
  for (const shell::CommandSpec& command : shell::command_table()) {
    text += "  " + std::string(command.name) + "\n";
    // With no arguments this line stands in for the loop below, which then adds nothing.
    if (command.args.empty()) text += "      arguments: none\n";
    for (const shell::ArgSpec& arg : command.args) {
      text += "      " + std::string(arg.key) + ": " + std::string(shell::type_name(arg.type));
      if (arg.secret) text += " (secret)";
      text += '\n';
    }
    text += "      result: " + std::string(command.result) + "\n";
    text += "      runs on: " + std::string(shell::runs_on_name(command.runs_on)) + "\n";
  }
  return text;
}

}  // namespace lockmere::cmd
