/*
 * Exercises the diagnostics log by writing real files in a temporary folder and then reading them
 * back. Most tests seed one or more generation files at a chosen size, append through the log
 * calls, and check which file now holds which bytes. What is at stake is the rotation rule: when
 * the next entry would push the current file past kLimit, the generations move up by one and the
 * entry starts a new current file. Entries carry the time of writing, so texts are compared after
 * mask_timestamps, and sizes rely on the fixed length of a timestamp.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "logs/diagnostic_bodies.hpp"
#include "logs/entry_framing.hpp"
#include "logs/log_files.hpp"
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

constexpr std::size_t kLimit = kDiagnosticsRotationLimit;

// Every timestamp has the same length, so any one gives the size of an entry on disk.
std::size_t entry_size(std::string_view body) {
  return frame_entry("07-Mar-2025 14:05:09", body).size();
}

// True when content is exactly one entry with this body, whatever its timestamp.
::testing::AssertionResult is_single_entry(const std::string& content, const std::string& body) {
  // Framing an empty body gives the time, the dash and the terminator, so taking off the
  // terminator leaves the offset where the body starts: 20 + 1 + 3 + 1 = 25 bytes, the dash being
  // three bytes in UTF-8.
  const std::size_t head = entry_size("") - kEntryTerminator.size();
  // The size goes first because it guarantees that content reaches past head; compare would throw
  // for an offset beyond the end.
  if (content.size() != entry_size(body))
    return ::testing::AssertionFailure() << "size " << content.size();
  if (mask_timestamps(content.substr(0, head)) != "<time> \xE2\x80\x94 ")
    return ::testing::AssertionFailure() << "head " << content.substr(0, head);
  if (content.compare(head, std::string::npos, body + "\n\n") != 0)
    return ::testing::AssertionFailure() << "body differs";
  return ::testing::AssertionSuccess();
}

class DiagnosticsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
    // The lookup also creates the folder, which the tests need because they write generation files
    // before any log call is made.
    ASSERT_TRUE(app.app_data_dir());
  }
  // Generation 0 is the file being appended to; higher numbers are older files.
  fs::path generation(int n) const {
    return n == 0 ? app.file("lockmere-diagnostics.log")
                  : app.file("lockmere-diagnostics." + std::to_string(n) + ".log");
  }
  std::string contents(int n) const { return read_file(generation(n)); }

  // Must stay above app, whose initialiser uses it; members are built in this order and destroyed
  // in reverse.
  TempDir temp;
  TestApp app{temp / "data"};
};

TEST_F(DiagnosticsLogTest, ReadsOnlyTheCurrentFile) {
  EXPECT_EQ(get_diagnostic_log(app), "No diagnostics yet.");
  write_file(generation(1), "older\n\n");

  log_diagnostic_session_start(app);
  Result<std::string> log = get_diagnostic_log(app);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(mask_timestamps(*log), "<time> \xE2\x80\x94 " + session_start_body() + "\n\n");
  EXPECT_EQ(log->find("older"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, ReaderFailuresCarryTheSystemMessage) {
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the text is not valid
  // UTF-8.
  write_file(generation(0), "\xc3\x28");
  EXPECT_EQ(get_diagnostic_log(app), fail(std::string(kInvalidUtf8Text)));
  // Every later folder lookup on this app fails, so the check of the file's content has to come
  // before this.
  app.fail_folder_lookup("No such file or directory (os error 2)");
  EXPECT_EQ(get_diagnostic_log(app), fail("No such file or directory (os error 2)"));
  log_diagnostic_session_start(app);  // swallowed
}

TEST_F(DiagnosticsLogTest, AnEntryThatExactlyFillsTheLimitDoesNotRotate) {
  const std::string body = session_start_body();
  // The filler leaves room for exactly one entry. If the framed entry took 30 bytes, the file
  // would start at kLimit - 30 and end at kLimit, which still counts as fitting.
  write_file(generation(0), std::string(kLimit - entry_size(body), 'x'));
  append_diagnostic_entry(app, body);
  EXPECT_EQ(fs::file_size(generation(0)), kLimit);
  EXPECT_FALSE(fs::exists(generation(1)));
}

TEST_F(DiagnosticsLogTest, OneByteOverTheLimitRotatesIntoGenerationOne) {
  const std::string body = session_start_body();
  // One byte more than in the test above, so the append would reach kLimit + 1. The old content
  // has to move to generation 1 untouched, with the new entry alone in the current file.
  const std::string old_content(kLimit - entry_size(body) + 1, 'x');
  write_file(generation(0), old_content);
  append_diagnostic_entry(app, body);
  EXPECT_EQ(contents(1), old_content);
  EXPECT_EQ(mask_timestamps(contents(0)), "<time> \xE2\x80\x94 " + body + "\n\n");
  EXPECT_FALSE(fs::exists(generation(2)));
  EXPECT_FALSE(fs::exists(generation(3)));
}

TEST_F(DiagnosticsLogTest, RotationShiftsEveryGenerationAndDropsTheOldest) {
  // A file already at kLimit has no room for even the shortest entry, so the single append below
  // must rotate: 0 becomes 1, 1 becomes 2, 2 becomes 3, and "three" is lost.
  write_file(generation(0), std::string(kLimit, 'c'));
  write_file(generation(1), "one");
  write_file(generation(2), "two");
  write_file(generation(3), "three");
  append_diagnostic_entry(app, "new");
  EXPECT_EQ(mask_timestamps(contents(0)), "<time> \xE2\x80\x94 new\n\n");
  EXPECT_EQ(contents(1), std::string(kLimit, 'c'));
  EXPECT_EQ(contents(2), "one");
  EXPECT_EQ(contents(3), "two");
}

TEST_F(DiagnosticsLogTest, OversizedEntriesAreWrittenWholeAndTheFourthRotationDropsTheFirst) {
  // Each entry alone is over the limit, so every append after the first rotates.
  auto big_body = [](char fill) { return std::string(kLimit, fill); };
  // Five appends make four rotations. Before the last one the files 0 to 3 hold 4, 3, 2, 1; it
  // pushes out the 1 and leaves 5, 4, 3, 2.
  for (char fill : {'1', '2', '3', '4', '5'}) append_diagnostic_entry(app, big_body(fill));

  for (auto [generation_number, fill] : {std::pair{0, '5'}, {1, '4'}, {2, '3'}, {3, '2'}}) {
    SCOPED_TRACE(generation_number);
    EXPECT_TRUE(is_single_entry(contents(generation_number), big_body(fill)));
  }
  EXPECT_FALSE(fs::exists(generation(4)));
}

TEST_F(DiagnosticsLogTest, SimultaneousAppendsRotateAFullFileOnce) {
  // Both threads find the current file full; only one of them may rotate it. Repeated
  // because an unserialised pair only sometimes collides.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    // Puts each round back to the same start; remove just returns false for a file that does not
    // exist.
    for (int n = 0; n <= 3; ++n) fs::remove(generation(n));
    write_file(generation(0), std::string(kLimit, 'x'));

    // Holds both threads at the starting line so that their appends overlap as closely as
    // possible.
    std::atomic<bool> go{false};
    auto append = [&](const char* body) {
      while (!go.load()) std::this_thread::yield();
      append_diagnostic_entry(app, body);
    };
    std::thread main_thread(append, "WARNING\nmessage: a");
    std::thread worker(append, "FAILED encryption");
    go = true;
    // Both joins come before the assertions, because a failed ASSERT returns at once and
    // destroying a thread that is still joinable ends the process.
    main_thread.join();
    worker.join();

    // A second rotation would show up here, as the full file would have moved on to generation 2
    // and a short one taken its place in generation 1.
    ASSERT_FALSE(fs::exists(generation(2)));
    ASSERT_EQ(fs::file_size(generation(1)), kLimit);
    const std::string current = mask_timestamps(contents(0));
    // Either thread may get in first, so both orders pass; a lost or interleaved entry matches
    // neither.
    ASSERT_TRUE(
        current ==
            "<time> \xE2\x80\x94 WARNING\nmessage: a\n\n<time> \xE2\x80\x94 FAILED "
            "encryption\n\n" ||
        current ==
            "<time> \xE2\x80\x94 FAILED encryption\n\n<time> \xE2\x80\x94 WARNING\nmessage: a\n\n")
        << current;
  }
}

TEST_F(DiagnosticsLogTest, WarningAndFailureEntriesUseTheirBodies) {
  // Makes /home/ann the home folder, so the failure entry below must show ~ in both its error text
  // and its context.
  test::ScopedEnv home("HOME", "/home/ann");
  // An empty object adds nothing after "context:", so the body ends in a newline and the
  // terminator makes it three in a row.
  log_diagnostic_warning(app, "Password too long", nlohmann::json::object());
  // Taken once and used for both the logged entry and the expected body, so the two describe the
  // same source position.
  const std::source_location where = std::source_location::current();
  log_diagnostic_failure(app, "decryption", "stage: open; /home/ann/a.lmsecure",
                         "input_path: /home/ann/a.lmsecure\ninput_size: unknown", where);
  EXPECT_EQ(mask_timestamps(contents(0)),
            "<time> \xE2\x80\x94 WARNING\nmessage: Password too long\ncontext:\n\n\n"
            "<time> \xE2\x80\x94 " +
                failure_body("decryption", "stage: open; ~/a.lmsecure",
                             "input_path: ~/a.lmsecure\ninput_size: unknown", where) +
                "\n\n");
}

}  // namespace
}  // namespace lockmere::logs
