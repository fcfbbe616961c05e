#pragma once

// Runs a program whose controlling terminal is a pseudo-terminal, so that programs which
// read secrets from the terminal (passphrase prompts) can be driven from a test.
//
//   PtyCommand command;
//   command.argv = {"age", "-d", "-o", out.string(), in.string()};
//   command.prompts = {{"Enter passphrase:", "secret"}};
//   PtyResult result = run_with_pty(command);
//   EXPECT_EQ(result.exit_code, 0) << result.terminal;
//
// Standard input comes from a file (or /dev/null), standard output goes to a file or is
// captured; standard error and everything the program writes to its terminal end up in
// `terminal`. Replies are typed only once the terminal has echo turned off (as password
// readers do), so they never show up in the transcript.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lockmere::test {

struct PtyPrompt {
  std::string expect;  // text to wait for on the terminal
  std::string reply;   // typed after it, followed by a line feed
};

struct PtyCommand {
  std::vector<std::string> argv;           // argv[0] is looked up in PATH
  std::vector<PtyPrompt> prompts;          // answered in this order
  std::filesystem::path stdin_path;        // empty: /dev/null
  std::filesystem::path stdout_path;       // empty: captured into PtyResult::out
  std::map<std::string, std::string> env;  // replaces or adds variables; "" removes one
  std::chrono::milliseconds timeout{120'000};
};

struct PtyResult {
  int exit_code = -1;    // exit status, 128 + signal, or -1 when killed on timeout
  std::string terminal;  // what the program wrote to its terminal, stderr included
  std::string out;       // standard output, when not sent to a file
  std::size_t prompts_answered = 0;
};

PtyResult run_with_pty(const PtyCommand& command);

// Seals the file `plain` into `container` with `age -p`, typing the passphrase at both
// of its prompts.
PtyResult seal_with_age_passphrase(const std::filesystem::path& plain,
                                   const std::filesystem::path& container,
                                   const std::string& passphrase);

}  // namespace lockmere::test
