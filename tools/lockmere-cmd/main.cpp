// lockmere-cmd: runs one command of the command table without a window.
//
//   lockmere-cmd NAME < arguments.json
//
// Exit status: 0 when the command succeeded, 1 when it failed or was refused (its error
// text is printed on standard output as a JSON string), 2 for a wrong command line.
// SIGINT or SIGTERM (Ctrl+C or Ctrl+Break on Windows) cancels encrypt_file or
// decrypt_file: it removes its partial output and fails with its cancel sentence.

#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret.hpp"
#include "common/secret_json.hpp"
#include "common/utf8.hpp"
#include "headless_app.hpp"
#include "help_text.hpp"
#include "platform/command_line.hpp"
#include "platform/standard_streams.hpp"
#include "platform/write_all.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatch.hpp"
#include "stop_signals.hpp"

namespace {

using lockmere::fail;
using lockmere::Result;
using nlohmann::json;

// The arguments may hold a password, so the input is read straight into one buffer that,
// whenever it must grow, is copied into a larger one and wiped.
lockmere::Result<std::string> read_standard_input() {
  std::string input;
  input.reserve(64 * 1024);
  while (true) {
    if (input.size() == input.capacity()) {
      std::string larger;
      larger.reserve(input.capacity() * 2);
      larger.assign(input);
      lockmere::wipe_string(input);
      input.swap(larger);
    }
    const std::size_t filled = input.size();
    input.resize(input.capacity());
    auto got = lockmere::platform::read_standard_input(std::span(input).subspan(filled));
    input.resize(filled + got.value_or(0));
    if (!got) {
      lockmere::wipe_string(input);
      return fail("Could not read the arguments from standard input.");
    }
    if (*got == 0) break;
  }
  return input;
}

bool is_secret_key(std::string_view key) {
  for (const lockmere::shell::CommandSpec& command : lockmere::shell::command_table()) {
    for (const lockmere::shell::ArgSpec& arg : command.args) {
      if (arg.secret && arg.key == key) return true;
    }
  }
  return false;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The arguments object. A password is lifted out of the text before the parser reads it
// (the parser's own buffers are freed unwiped) and put back into the parsed object, from
// which the command takes it and wipes it. The input text is wiped once parsed. A parse
// failure says nothing about the content for the same reason.
Result<json> parse_arguments(std::string input) {
  auto secrets = lockmere::lift_secret_members(input, {}, is_secret_key);
  json args = !secrets          ? json(json::value_t::discarded)
              : is_blank(input) ? json::object()
                                : json::parse(input, nullptr, false);
  lockmere::wipe_string(input);
  if (args.is_discarded()) return fail("The arguments on standard input are not valid JSON.");
  lockmere::put_back_secrets(args, *secrets);
  return args;
}

int print_line(int fd, const std::string& text) {
  (void)lockmere::write_all(fd, text + "\n");
  return 0;
}

int print_failure(const std::string& error) {
  print_line(lockmere::platform::kStandardOutput,
             json(error).dump(-1, ' ', false, json::error_handler_t::replace));
  return 1;
}

int print_outcome(const Result<nlohmann::ordered_json>& outcome) {
  if (!outcome) return print_failure(outcome.error());
  std::string text;
  try {
    text = outcome->dump();
  } catch (const json::exception& error) {
    // A value the JSON writer refuses fails the call with the writer's own text.
    return print_failure(error.what());
  }
  print_line(lockmere::platform::kStandardOutput, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  lockmere::platform::use_binary_standard_streams();
  const std::vector<std::string> arguments = lockmere::platform::utf8_arguments(argc, argv);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    print_line(lockmere::platform::kStandardOutput, lockmere::cmd::help_text());
    return 0;
  }
  if (arguments.size() != 1) {
    print_line(lockmere::platform::kStandardError,
               "Usage: lockmere-cmd NAME < arguments.json (see --help)");
    return 2;
  }
  const std::string_view name = arguments[0];

  auto input = read_standard_input();
  if (!input) return print_failure(input.error());
  auto args = parse_arguments(std::move(*input));
  if (!args) return print_failure(args.error());

  auto app = std::make_shared<const lockmere::cmd::HeadlessApp>();
  const bool cancellable =
      name == "encrypt_file" || name == "decrypt_file" || name == "verify_file";
  lockmere::cmd::cancel_operations_on_stop_signals(app, cancellable);
  // Asynchronous commands settle on their task thread; wait here until they do.
  auto settled = std::make_shared<std::promise<Result<nlohmann::ordered_json>>>();
  std::future<Result<nlohmann::ordered_json>> outcome = settled->get_future();
  bool handled = lockmere::shell::dispatch(
      name, std::move(*args), app,
      [settled](Result<nlohmann::ordered_json> result) { settled->set_value(std::move(result)); });
  if (!handled) return print_failure(lockmere::shell::unknown_command_error(name));
  return print_outcome(outcome.get());
}
