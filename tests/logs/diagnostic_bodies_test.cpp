/*
 * Pins the exact text of the session start, warning and failure bodies, character by character.
 * The fixture fixes the home folder to /home/ann before each test, so the expected strings can
 * show where that path turns into ~. The warning tests also cover line order, the form of JSON
 * values and the escaping of control characters. The version is written out in the expected
 * strings, so a version change means editing them.
 */
#include "logs/diagnostic_bodies.hpp"

#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "app/config.hpp"
#include "logs/test_app.hpp"

namespace lockmere::logs {
namespace {

using nlohmann::json;
using test::ScopedEnv;

// The variables are set as members, so they are in place before a test body runs.
class DiagnosticBodiesTest : public ::testing::Test {
 protected:
  ScopedEnv home{"HOME", "/home/ann"};
  ScopedEnv profile{"USERPROFILE", std::nullopt};
  ScopedEnv drive{"HOMEDRIVE", std::nullopt};
  ScopedEnv path{"HOMEPATH", std::nullopt};
  const std::string platform = std::string(config::kPlatform);
};

TEST_F(DiagnosticBodiesTest, SessionStart) {
  EXPECT_EQ(session_start_body(), "SESSION START\napp_version: 1.0.2\nplatform: " + platform);
}

// Sorting covers the finished line, not the key: "a-b: 2" comes before "a: 1" because '-' (0x2D)
// is lower than ':' (0x3A), although the key "a" alone would sort first.
TEST_F(DiagnosticBodiesTest, WarningContextLinesAreSortedByWholeLineBytes) {
  struct Case {
    const char* name;
    json context;
    const char* expected_context;
  };
  const Case cases[] = {
      {"numbers stay plain; max... sorts first",
       json{{"passwordLength", 300}, {"maxPasswordLength", 256}},
       "  maxPasswordLength: 256\n  passwordLength: 300"},
      {"'-' sorts before ':'", json{{"a", 1}, {"a-b", 2}}, "  a-b: 2\n  a: 1"},
      {"only top-level strings are redacted",
       json{{"path", "/home/ann/x"}, {"nested", json::array({"/home/ann/y"})}},
       "  nested: [\"/home/ann/y\"]\n  path: ~/x"},
      {"other values as compact JSON",
       json{{"b", true}, {"n", nullptr}, {"o", json{{"k", "v w"}}}, {"f", 1.5}},
       "  b: true\n  f: 1.5\n  n: null\n  o: {\"k\":\"v w\"}"},
      {"string values are not quoted", json{{"s", "a b"}}, "  s: a b"},
      // A name with a line break could otherwise end the entry and forge the next one.
      {"names in string values are escaped",
       json{{"file", "/home/ann/x\n\n01-Jan-2025 00:00:00 \xE2\x80\x94 FAILED decryption"}},
       "  file: ~/x\\n\\n01-Jan-2025 00:00:00 \xE2\x80\x94 FAILED decryption"},
      {"terminal escapes and tabs in values are escaped", json{{"name", "a\x1b[2Jb\tc\x7f"}},
       "  name: a\\x1b[2Jb\\tc\\x7f"},
      {"keys are escaped too", json{{"na\nme", "v"}}, "  na\\nme: v"},
      {"empty object", json::object(), ""},
      {"not an object gives no lines", json::array({1}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body keeps its "context:" line and line break even with no context lines, and the last
    // context line has no line break after it.
    EXPECT_EQ(warning_body("Too long", c.context),
              std::string("WARNING\nmessage: Too long\ncontext:\n") + c.expected_context);
  }
}

// Each \r and \n becomes one space, so "\r\n" leaves two before ~/a, and "/home/\nann" turns into
// "/home/ ann", which stays as it is.
TEST_F(DiagnosticBodiesTest, WarningMessageIsFlattenedThenRedacted) {
  // Flattening first means a home path split by a line break is not matched.
  EXPECT_EQ(warning_body("Could not read\r\n/home/ann/a\n/home/\nann", json::object()),
            "WARNING\nmessage: Could not read  ~/a /home/ ann\ncontext:\n");
}

// Control characters other than line breaks turn into visible text: the single byte 0x1b becomes
// the four characters \x1b.
TEST_F(DiagnosticBodiesTest, WarningMessageKeepsNoOtherControlCharacters) {
  EXPECT_EQ(warning_body("Name a\x1b]0;title\x07 in /home/ann", json::object()),
            "WARNING\nmessage: Name a\\x1b]0;title\\x07 in ~\ncontext:\n");
}

TEST_F(DiagnosticBodiesTest, FailureRecordsLocationPlatformContextAndRawError) {
  // The same location object goes into the call and the expected text, so edits that shift the
  // line do not break the test. The path is literal and must follow a move or rename.
  const std::source_location where = std::source_location::current();
  const std::string body =
      failure_body("encryption", "stage: read input; Permission denied: /home/ann/secret.txt",
                   "input_count: 1\ninput_paths:\n  - /home/ann/secret.txt", where);
  EXPECT_EQ(body,
            "FAILED encryption\napp_version: 1.0.2\nlocation: tests/logs/"
            "diagnostic_bodies_test.cpp:" +
                std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                "\nplatform: " + platform +
                "\ncontext:\ninput_count: 1\ninput_paths:\n  - ~/secret.txt\n"
                "error: stage: read input; Permission denied: ~/secret.txt");
}

}  // namespace
}  // namespace lockmere::logs
