/*
 * Covers the log shown to the user: how entries are framed, appended, read and cleared, and how
 * its folder comes into being. Two application handles are used. XdgApp keeps the base class's
 * folder lookup and steers it through an environment variable, while TestApp supplies its own
 * folder and can be told to fail. Across the tests one rule holds: get_log and clear_log return
 * the system's message on failure, whereas the writing calls return nothing and must not throw.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "logs/entry_framing.hpp"
#include "logs/logs.hpp"
#include "logs/read_text_file.hpp"
#include "logs/test_app.hpp"
#include "platform/error_text.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::logs {
namespace {

namespace fs = std::filesystem;
using test::mask_timestamps;
using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;

// Uses the application's own folder resolution, pointed at a temporary XDG_DATA_HOME.
class XdgApp : public AppHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) const override {}
  Window* find_window(std::string_view) const override { return nullptr; }
};

class UserLogTest : public ::testing::Test {
 protected:
  // Leaves the data folder uncreated, so a test that writes the log file directly has to call
  // app_data_dir first.
  void SetUp() override { test::use_utc(); }
  TempDir temp;
  TestApp app{temp / "data"};
  fs::path log_file() const { return app.file("lockmere.log"); }
};

TEST(EntryFraming, TimestampEmDashTextAndEmptyLine) {
  EXPECT_EQ(frame_entry("07-Mar-2025 14:05:09", "Decrypted x"),
            "07-Mar-2025 14:05:09 \xE2\x80\x94 Decrypted x\n\n");
  // An empty text keeps the space after the dash, so the length of an entry is always the fixed
  // frame plus the text.
  EXPECT_EQ(frame_entry("07-Mar-2025 14:05:09", ""), "07-Mar-2025 14:05:09 \xE2\x80\x94 \n\n");
}

TEST_F(UserLogTest, FirstRunCreatesTheFolderAndAppendsInOrder) {
  // Set before the first call on real_app, since the lookup must land in the temporary folder and
  // not in the user's own.
  test::ScopedEnv xdg(test::kDataHomeVariable, (temp / "xdg").string());
  XdgApp real_app;
  const fs::path folder = temp / "xdg" / "app.lockmere.desktop";

  // Reading already creates the folder but not the file, and a missing file gives a placeholder
  // text instead of an error.
  EXPECT_EQ(get_log(real_app), "No logs yet.");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder / "lockmere.log"));

  append_user_log(real_app, "Encrypted 1 item(s) -> /tmp/a b.lmsecure");
  append_user_log(real_app, "second");
  Result<std::string> log = get_log(real_app);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(mask_timestamps(*log),
            "<time> \xE2\x80\x94 Encrypted 1 item(s) -> /tmp/a b.lmsecure\n\n"
            "<time> \xE2\x80\x94 second\n\n");
  // The reader hands back the file's bytes unchanged.
  EXPECT_EQ(*log, read_file(folder / "lockmere.log"));
}

#ifndef _WIN32
// The folder and the logs hold the paths of everything the user worked on: only the
// user may read them, whatever the umask, while folders that already existed are left alone.
// (POSIX modes; on Windows the folder inherits the access list of the user's profile.)
TEST_F(UserLogTest, NewFolderAndLogsArePrivateToTheUser) {
  const fs::path shared = temp / "shared";
  fs::create_directory(shared);
  // Wide open on purpose: the log code must not tighten a folder it did not create.
  fs::permissions(shared, fs::perms::all);
  // Neither "new" nor "data" exists yet, so with the application's own folder three levels have to
  // be created, each of them private.
  test::ScopedEnv xdg(test::kDataHomeVariable, (shared / "new" / "data").string());
  // With this umask default modes would come out as 0755 for folders and 0644 for files, so the
  // 0700 and 0600 checked below can only come from the log code. The umask belongs to the whole
  // process and is put back right after the writes.
  const mode_t old_umask = ::umask(022);
  XdgApp real_app;
  append_user_log(real_app, "Encrypted 1 item(s) -> /tmp/a.lmsecure");
  log_diagnostic_session_start(real_app);
  ::umask(old_umask);

  // Keeps only the nine read, write and execute bits, so a set-group bit inherited from the parent
  // does not upset the comparison.
  const auto mode_of = [](const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
  };
  const fs::perms owner_only_folder = fs::perms::owner_all;
  const fs::perms owner_only_file = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path folder = shared / "new" / "data" / "app.lockmere.desktop";
  EXPECT_EQ(mode_of(shared), fs::perms::all);
  EXPECT_EQ(mode_of(shared / "new"), owner_only_folder);
  EXPECT_EQ(mode_of(shared / "new" / "data"), owner_only_folder);
  EXPECT_EQ(mode_of(folder), owner_only_folder);
  EXPECT_EQ(mode_of(folder / "lockmere.log"), owner_only_file);
  EXPECT_EQ(mode_of(folder / "lockmere-diagnostics.log"), owner_only_file);
}
#endif

TEST_F(UserLogTest, DataFolderPathThatIsAFileFailsWithTheSystemMessage) {
  // A plain file sits where the data home should be, so no folder can be created below it.
  write_file(temp / "plain", "not a folder");
  test::ScopedEnv xdg(test::kDataHomeVariable, (temp / "plain").string());
  XdgApp real_app;
  Result<std::string> log = get_log(real_app);
  ASSERT_FALSE(log);
#ifdef _WIN32
  // Windows names the missing path below the file rather than the file itself.
  EXPECT_EQ(log.error(), platform::win32_error_text(ERROR_PATH_NOT_FOUND));
#else
  EXPECT_EQ(log.error(), "Not a directory (os error 20)");
#endif
}

TEST_F(UserLogTest, FailureEntriesStayOnOneLine) {
  struct Case {
    const char* operation;
    const char* error;
    const char* expected;
  };
  // Each line break character becomes one space, in the operation as well as in the error. "\r\n"
  // is two characters and therefore leaves two spaces.
  const Case cases[] = {
      {"encryption", "stage: write\r\nDisk full", "FAILED encryption: stage: write  Disk full"},
      {"decryption", "a\nb\rc", "FAILED decryption: a b c"},
      {"decryption", "", "FAILED decryption: "},
      {"en\ncryption", "x", "FAILED en cryption: x"},
  };
  // Grows with each case because all of them append to the same log file.
  std::string expected;
  for (const Case& c : cases) {
    log_failure(app, c.operation, c.error);
    expected += std::string("<time> \xE2\x80\x94 ") + c.expected + "\n\n";
  }
  EXPECT_EQ(mask_timestamps(read_file(log_file())), expected);
  // Logging a failure sends no event to the application.
  EXPECT_TRUE(app.emitted().empty());
}

// An existing but empty log reads as empty text; the "No logs yet." placeholder is kept for a
// missing file.
TEST_F(UserLogTest, EmptyFileIsEmptyText) {
  ASSERT_TRUE(app.app_data_dir());
  write_file(log_file(), "");
  EXPECT_EQ(get_log(app), "");
}

TEST_F(UserLogTest, InvalidUtf8FailsReadingButNotAppending) {
  ASSERT_TRUE(app.app_data_dir());
  // 0xFF and 0xFE are never valid in UTF-8, so this stands for a log damaged by an outside editor.
  const std::string edited = "edited by hand \xff\xfe\n\n";
  write_file(log_file(), edited);
  EXPECT_EQ(get_log(app), fail(std::string(kInvalidUtf8Text)));

  log_failure(app, "encryption", "boom");
  const std::string content = read_file(log_file());
  // Must be an ASSERT: if the old bytes were gone, content could be shorter than edited and the
  // substr below would throw.
  ASSERT_EQ(content.substr(0, edited.size()), edited);
  EXPECT_EQ(mask_timestamps(content.substr(edited.size())),
            "<time> \xE2\x80\x94 FAILED encryption: boom\n\n");
  // Appending repairs nothing, so the bad bytes earlier in the file still make reading fail.
  EXPECT_EQ(get_log(app), fail(std::string(kInvalidUtf8Text)));
}

TEST_F(UserLogTest, ClearDeletesOnlyTheUserLog) {
  append_user_log(app, "entry");
  log_diagnostic_session_start(app);
  // Taken before the clear, to show afterwards that the diagnostics file kept every byte.
  const std::string diagnostics = read_file(app.file("lockmere-diagnostics.log"));

  ASSERT_TRUE(clear_log(app));
  EXPECT_FALSE(fs::exists(log_file()));
  EXPECT_EQ(get_log(app), "No logs yet.");
  EXPECT_EQ(read_file(app.file("lockmere-diagnostics.log")), diagnostics);
  EXPECT_TRUE(clear_log(app)) << "clearing a missing log is not a failure";
}

TEST_F(UserLogTest, ReadAndDeleteFailuresCarryTheSystemMessage) {
  // Makes lockmere.log itself a folder with something in it, so it can neither be read as text nor
  // deleted as a file. The missing data folder is created on the way.
  fs::create_directories(log_file() / "inside");
#ifdef _WIN32
  // The C runtime refuses to open a folder; Windows refuses to delete one as a file.
  EXPECT_EQ(get_log(app), fail("Permission denied (os error 13)"));
  EXPECT_EQ(clear_log(app), fail(platform::win32_error_text(ERROR_ACCESS_DENIED)));
#else
  EXPECT_EQ(get_log(app), fail("Is a directory (os error 21)"));
  EXPECT_EQ(clear_log(app), fail("Is a directory (os error 21)"));
#endif
  append_user_log(app, "lost");  // must not throw or create anything odd
  EXPECT_TRUE(fs::is_directory(log_file()));
}

TEST_F(UserLogTest, FolderFailureIsReportedByReadersAndSwallowedByWriters) {
  app.fail_folder_lookup("Permission denied (os error 13)");
  EXPECT_EQ(get_log(app), fail("Permission denied (os error 13)"));
  EXPECT_EQ(clear_log(app), fail("Permission denied (os error 13)"));
  append_user_log(app, "lost");
  log_failure(app, "encryption", "lost");
  // TestApp reports the error before it creates anything, and no earlier step made the folder, so
  // its absence shows that the writers did not create it by another route.
  EXPECT_FALSE(fs::exists(temp / "data"));
}

}  // namespace
}  // namespace lockmere::logs
