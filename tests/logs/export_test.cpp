/*
 * Checks the export that gathers the diagnostics files into one text: a header, a summary of
 * failed and warning entries, then the full content of each file found. The fixture writes the
 * generation files directly, runs the export, and compares the whole result with the times masked,
 * so headings and blank lines count too. The rule that picks summary entries is also tested alone
 * on a plain string. The remaining tests cover replacing an old export and the errors that must
 * leave no new file behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "logs/diagnostic_bodies.hpp"
#include "logs/entry_framing.hpp"
#include "logs/export_summary.hpp"
#include "logs/logs.hpp"
#include "logs/read_text_file.hpp"
#include "logs/test_app.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::logs {
namespace {

namespace fs = std::filesystem;
using test::mask_timestamps;
using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;

const std::string kDash = "\xE2\x80\x94";

// Builds an entry with a fixed time, so a test can seed files without the log's own append and
// still know each byte.
std::string entry(std::string_view body) {
  return frame_entry("07-Mar-2025 14:05:09", body);
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
    ASSERT_TRUE(app.app_data_dir());
  }
  void write_generation(int n, std::string_view content) {
    write_file(n == 0 ? app.file("lockmere-diagnostics.log")
                      : app.file("lockmere-diagnostics." + std::to_string(n) + ".log"),
               content);
  }
  // Exports and returns the file with its "exported_at" time masked.
  std::string exported() {
    // On success the export returns the destination path itself. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    Result<std::string> result = export_diagnostic_log(app, destination.string());
    EXPECT_EQ(result, destination.string());
    return mask_timestamps(read_file(destination));
  }

  TempDir temp;
  TestApp app{temp / "data"};
  fs::path destination = temp / "lockmere-diagnostics-export.log";
  // Stands at the top of every successful export; mask_timestamps turns the export time into
  // "<time>" just as it does the entry times.
  const std::string header = "Lockmere diagnostics export\napp_version: 1.0.2\nplatform: " +
                             std::string(config::kPlatform) + "\nexported_at: <time>\n\n";
};

// Both sections appear even with nothing to show, each with its own placeholder line and no file
// headings.
TEST_F(ExportTest, NoFilesAtAll) {
  EXPECT_EQ(exported(), header +
                            "== Failure Summary ==\n\n"
                            "No failed or warning diagnostics entries found.\n\n"
                            "== Full Diagnostics ==\n\n"
                            "No diagnostics yet.\n");
}

TEST_F(ExportTest, OnlySessionStartsGiveAnEmptySummaryButAFullBody) {
  const std::string current = entry(session_start_body()) + entry(session_start_body());
  write_generation(0, current);
  // An empty file still counts as present: it gets its heading and the newline that closes each
  // file's content, while the missing generations 1 and 2 get nothing.
  write_generation(3, "");
  EXPECT_EQ(exported(), header +
                            "== Failure Summary ==\n\n"
                            "No failed or warning diagnostics entries found.\n\n"
                            "== Full Diagnostics ==\n\n"
                            "== Current diagnostics ==\n\n" +
                            mask_timestamps(current) +
                            "\n"
                            "== Rotated diagnostics 3 ==\n\n"
                            "\n");
}

// The current file comes first and rotated ones follow by number. All entries here share one
// timestamp, so the order in the summary can only come from the files.
TEST_F(ExportTest, SummaryFollowsFileOrderAndMissingGenerationsAreLeftOut) {
  const std::string warning = entry("WARNING\nmessage: slow\ncontext:\n  a: 1");
  const std::string failure =
      entry("FAILED decryption\napp_version: 1.0.2\ncontext:\ninput_size: unknown\nerror: bad");
  write_generation(0, entry(session_start_body()) + warning);
  write_generation(2, failure + entry(session_start_body()));
  const std::string session = "<time> " + kDash + " " + session_start_body() + "\n\n";

  EXPECT_EQ(exported(), header +
                            "== Failure Summary ==\n\n"
                            "<time> " +
                            kDash +
                            " WARNING\nmessage: slow\ncontext:\n  a: 1\n\n"
                            "<time> " +
                            kDash +
                            " FAILED decryption\napp_version: 1.0.2\ncontext:\n"
                            "input_size: unknown\nerror: bad\n\n"
                            "== Full Diagnostics ==\n\n"
                            "== Current diagnostics ==\n\n" +
                            session + "<time> " + kDash +
                            " WARNING\nmessage: slow\ncontext:\n  a: 1\n\n\n" +
                            "== Rotated diagnostics 2 ==\n\n"
                            "<time> " +
                            kDash +
                            " FAILED decryption\napp_version: 1.0.2\ncontext:\n"
                            "input_size: unknown\nerror: bad\n\n" +
                            session + "\n");
}

// The text is cut at blank lines and each piece is judged alone. The FAILED encryption body has a
// blank line inside, so its piece ends at "input_paths:" and "error: empty" is dropped. Whitespace
// around the WARNING piece is trimmed. Three near misses stay out: FAILED without a time and dash
// before it, FAILEDX, and a FAILED with nothing after it.
TEST(ExportSummary, SelectsTrimmedFailureAndWarningPieces) {
  const std::string content =
      entry(session_start_body()) +
      entry("FAILED encryption\ncontext:\ninput_count: 0\ninput_paths:\n\nerror: empty") +
      "\n\n \t" + entry("WARNING\nmessage: x\ncontext:\n") + "  stray FAILED text \n\n" +
      entry("FAILEDX") + "07-Mar-2025 14:05:09 " + kDash + " FAILED";
  const std::vector<std::string> expected = {
      "07-Mar-2025 14:05:09 " + kDash +
          " FAILED encryption\ncontext:\ninput_count: 0\ninput_paths:",
      "07-Mar-2025 14:05:09 " + kDash + " WARNING\nmessage: x\ncontext:",
  };
  EXPECT_EQ(select_summary_entries(content), expected);
  EXPECT_TRUE(select_summary_entries("").empty());
}

TEST_F(ExportTest, ReplacesAnExistingDestination) {
  // Longer than the new export, so a write that did not truncate would leave a tail of z behind
  // and keep the size at 10000.
  write_file(destination, std::string(10000, 'z'));
  EXPECT_EQ(exported().find('z'), std::string::npos);
  EXPECT_EQ(fs::file_size(destination), read_file(destination).size());
  EXPECT_LT(fs::file_size(destination), 10000u);
}

TEST_F(ExportTest, AnUnreadableGenerationFailsWithoutWriting) {
  write_generation(0, entry(session_start_body()));
  // 0xFF never occurs in UTF-8. The current file is fine, yet one bad generation must fail the
  // whole export rather than yield a partial one.
  write_generation(3, "\xff");
  EXPECT_EQ(export_diagnostic_log(app, destination.string()), fail(std::string(kInvalidUtf8Text)));
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ExportTest, FolderAndDestinationFailuresCarryTheSystemMessage) {
  // The parent folder of the destination is not created on demand.
  EXPECT_EQ(export_diagnostic_log(app, (temp / "missing" / "x.log").string()),
            fail("No such file or directory (os error 2)"));
  // The explicit length keeps the zero byte in the path; built from the bare literal, the string
  // would stop at "a".
  EXPECT_EQ(export_diagnostic_log(app, std::string("a\0b", 3)),
            fail("Invalid argument (os error 22)"));
  // Comes last because the lookup keeps failing from here on, which would hide the two destination
  // errors above.
  app.fail_folder_lookup("Permission denied (os error 13)");
  EXPECT_EQ(export_diagnostic_log(app, destination.string()),
            fail("Permission denied (os error 13)"));
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace lockmere::logs
