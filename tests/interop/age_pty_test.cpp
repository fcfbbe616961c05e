// The pseudo-terminal runner on its own, with the shell as the program on the terminal.

#include "interop/age_pty.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

// Reads two lines from the terminal with echo off, like a passphrase prompt does.
constexpr const char* kPromptScript =
    "printf 'First: ' >/dev/tty; stty -echo </dev/tty; read a </dev/tty; "
    "printf 'Second: ' >/dev/tty; read b </dev/tty; stty echo </dev/tty; "
    "cat; echo \"[$a|$b]\"; echo oops >&2; exit 3";

TEST(PtyRunner, AnswersPromptsAndSeparatesTheStreams) {
  TempDir dir;
  write_file(dir / "in", "from stdin\n");
  PtyCommand command;
  command.argv = {"sh", "-c", kPromptScript};
  command.prompts = {{"First:", "one two"}, {"Second:", "three"}};
  command.stdin_path = dir / "in";
  const PtyResult result = run_with_pty(command);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.prompts_answered, 2u);
  EXPECT_EQ(result.out, "from stdin\n[one two|three]\n");
  EXPECT_NE(result.terminal.find("oops"), std::string::npos);
  // Replies are typed with echo off, so the transcript never holds them.
  EXPECT_EQ(result.terminal.find("one two"), std::string::npos) << result.terminal;
}

TEST(PtyRunner, WritesStandardOutputToAFileAndPassesTheEnvironment) {
  TempDir dir;
  PtyCommand command;
  command.argv = {"sh", "-c", "echo \"$LOCKMERE_PTY_TEST\""};
  command.stdout_path = dir / "out";
  command.env = {{"LOCKMERE_PTY_TEST", "value"}};
  const PtyResult result = run_with_pty(command);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "value\n");
  EXPECT_TRUE(result.out.empty());
}

TEST(PtyRunner, KillsAProgramThatOutlivesTheTimeout) {
  PtyCommand command;
  command.argv = {"sh", "-c", "sleep 30; true"};
  command.timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(run_with_pty(command).exit_code, -1);
}

TEST(PtyRunner, ReportsAProgramThatCannotStart) {
  PtyCommand command;
  command.argv = {"/nonexistent/program"};
  EXPECT_EQ(run_with_pty(command).exit_code, 127);
}

}  // namespace
}  // namespace lockmere::test
