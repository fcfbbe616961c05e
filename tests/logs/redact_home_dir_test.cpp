/*
 * Runs redact_home_dir over a table of environments and texts, comparing each result byte for
 * byte. Each row sets or removes the four variables that can name a home folder, so the outcome
 * does not depend on the machine running the test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "logs/logs.hpp"
#include "logs/test_app.hpp"

namespace lockmere::logs {
namespace {

using test::ScopedEnv;

// In the four variables nullopt means removed, while an empty string means set but empty; both
// must leave the input alone.
struct RedactionCase {
  const char* name;
  std::optional<std::string> home;
  std::optional<std::string> user_profile;
  // Only the two joined name a folder: "C:" and "\Users\Bob" give "C:\Users\Bob".
  std::optional<std::string> home_drive;
  std::optional<std::string> home_path;
  std::string input;
  std::string expected;
};

// Replacement is plain text search, variable after variable. In the last row HOME turns
// "/home/ann/x/y" into "~/x/y", and the profile "~/x" then matches that result and gives "~/y".
TEST(RedactHomeDir, ReplacesEachHomeVariableExactly) {
  const std::optional<std::string> unset;
  const RedactionCase cases[] = {
      {"home prefix", "/home/ann", unset, unset, unset, "/home/ann/docs/a.txt", "~/docs/a.txt"},
      {"every occurrence", "/home/ann", unset, unset, unset, "/home/ann:/home/ann/x", "~:~/x"},
      {"no overlaps, left to right", "aa", unset, unset, unset, "aaa", "~a"},
      {"user profile", unset, "C:\\Users\\Ann", unset, unset,
       "C:\\Users\\Ann\\Documents\\report.txt", "~\\Documents\\report.txt"},
      {"plain substring, not a path component", unset, "C:\\Users\\Ann", unset, unset,
       "C:\\Users\\Anna\\x", "~a\\x"},
      {"case and separators are not normalised", unset, "C:\\Users\\Ann", unset, unset,
       "c:\\users\\ann\\x C:/Users/Ann/x \\\\?\\C:\\Users\\Ann",
       "c:\\users\\ann\\x C:/Users/Ann/x \\\\?\\~"},
      {"drive and path joined", unset, unset, "C:", "\\Users\\Bob", "C:\\Users\\Bob\\f", "~\\f"},
      {"drive without path is skipped", unset, unset, "C:", unset, "C:\\x", "C:\\x"},
      {"empty drive and path are skipped", unset, unset, "", "", "abc", "abc"},
      {"empty home is skipped", "", unset, unset, unset, "abc", "abc"},
      {"nothing set", unset, unset, unset, unset, "/home/ann/x", "/home/ann/x"},
      {"invalid UTF-8 home is skipped",
       "/home/\xff"
       "ann",
       unset, unset, unset,
       "/home/\xff"
       "ann/x",
       "/home/\xff"
       "ann/x"},
      {"home first, then profile on the result", "/home/ann", "~/x", unset, unset, "/home/ann/x/y",
       "~/y"},
  };
  for (const RedactionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These guards live for one pass of the loop, so the old values are back before the next row
    // starts.
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.user_profile);
    ScopedEnv drive("HOMEDRIVE", c.home_drive);
    ScopedEnv path("HOMEPATH", c.home_path);
    EXPECT_EQ(redact_home_dir(c.input), c.expected);
  }
}

}  // namespace
}  // namespace lockmere::logs
