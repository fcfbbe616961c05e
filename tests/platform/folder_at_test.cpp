// Items made and opened relative to an open folder, on the real file system of the
// system the tests run on (Wine's is case-insensitive, as Windows' is).

#include "platform/folder_at.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/file_io.hpp"
#include "support/temp_dir.hpp"
#include "support/wine.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

// Checks how files and folders are made and opened by name inside a folder that is already open.
// All tests but the last open their temporary folder once through the first helper, then pass its
// descriptor along with bare names and check the result by path. Making an item answers in two
// layers: the outer result fails on an error, the inner value says whether the name was free.
// Opening a folder has one layer, so a file, a link or a missing name is a plain failure.
UniqueFd open_temp(const TempDir& temp) {
  auto folder = platform::open_folder_path(temp.path());
  EXPECT_TRUE(folder) << folder.error();
  return folder ? std::move(*folder) : UniqueFd();
}

// An ASSERT here only leaves this helper, and the calling test goes on. A short write counts as a
// failure too, since the whole text is expected to go out in one call.
void write_text(int fd, std::string_view text) {
  auto written = platform::write_some(fd, std::as_bytes(std::span(text.data(), text.size())));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, text.size());
}

// As the system shows it: POSIX by the owner's write bit, Windows by the read-only
// attribute.
bool is_read_only(const fs::path& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a path that can't be read
  // would pass as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
#endif
}

TEST(FolderAt, NewFileNeverReplacesATakenName) {
  TempDir temp;
  UniqueFd folder = open_temp(temp);
  auto created = platform::create_new_file_at(folder.get(), "Report.txt", false);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(*created);
  // This text is the marker: had a later attempt emptied or replaced the file, the read at the end
  // would not give "first".
  write_text((*created)->get(), "first");
  (*created)->reset();

  // A file system that ignores case sees the other spelling as the same name.
  const bool ignores_case = fs::exists(temp / "REPORT.TXT");
  // The exact spelling must be refused everywhere. Where case matters, "REPORT.TXT" is a free name
  // and a second file is made, so only the absence of an error is checked for it.
  for (const char* name : {"Report.txt", "REPORT.TXT"}) {
    auto again = platform::create_new_file_at(folder.get(), name, false);
    ASSERT_TRUE(again) << again.error();
    if (std::string(name) == "Report.txt" || ignores_case) EXPECT_FALSE(*again) << name;
  }
  EXPECT_EQ(read_file(temp / "Report.txt"), "first");

  // A folder holds its name against a new file as well, and this is reported as a taken name, not
  // as an error.
  fs::create_directory(temp / "taken");
  auto over_folder = platform::create_new_file_at(folder.get(), "taken", false);
  ASSERT_TRUE(over_folder) << over_folder.error();
  EXPECT_FALSE(*over_folder);
}

// The read-only state is asked for at creation, yet the descriptor that comes back must still
// accept the content.
TEST(FolderAt, ReadOnlyFileIsWrittenThenStaysReadOnly) {
  TempDir temp;
  UniqueFd folder = open_temp(temp);
  auto created = platform::create_new_file_at(folder.get(), "kept.txt", true);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(*created);
  write_text((*created)->get(), "content");
  // Closed by hand so that the result of closing is checked, and before the file is read again by
  // its path.
  EXPECT_EQ((*created)->close(), 0);
  EXPECT_EQ(read_file(temp / "kept.txt"), "content");
  EXPECT_TRUE(is_read_only(temp / "kept.txt"));
}

TEST(FolderAt, FoldersAreMadeOnceAndOpenedOnlyAsFolders) {
  TempDir temp;
  UniqueFd folder = open_temp(temp);
  auto made = platform::make_folder_at(folder.get(), "inner");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(*made);
  auto again = platform::make_folder_at(folder.get(), "inner");
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);

  auto inner = platform::open_folder_at(folder.get(), "inner");
  ASSERT_TRUE(inner) << inner.error();
  // The descriptor of the inner folder serves as a parent in its turn.
  auto file = platform::create_new_file_at(inner->get(), "deep.txt", false);
  ASSERT_TRUE(file && *file);
  EXPECT_TRUE(fs::is_regular_file(temp / "inner" / "deep.txt"));

  write_file(temp / "plain", "x");
  EXPECT_FALSE(platform::open_folder_at(folder.get(), "plain"));
  EXPECT_FALSE(platform::open_folder_at(folder.get(), "missing"));
  // The same file that made opening fail is no error here: the call succeeds and answers false,
  // because the name is taken.
  auto file_taken = platform::make_folder_at(folder.get(), "plain");
  ASSERT_TRUE(file_taken);
  EXPECT_FALSE(*file_taken);
}

TEST(FolderAt, LinksAreNeverFollowed) {
  TempDir temp;
  fs::create_directory(temp / "elsewhere");
  std::error_code error;
  fs::create_directory_symlink(temp / "elsewhere", temp / "link", error);
  if (error) GTEST_SKIP() << "this file system makes no links: " << error.message();
  UniqueFd folder = open_temp(temp);

  EXPECT_FALSE(platform::open_folder_at(folder.get(), "link"));
  auto made = platform::make_folder_at(folder.get(), "link");
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(*made);
  auto file = platform::create_new_file_at(folder.get(), "link", false);
  ASSERT_TRUE(file) << file.error();
  EXPECT_FALSE(*file);
  // The link's target must still be empty, which shows that none of the calls above made anything
  // through the link.
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST(FolderAt, FolderMadeReadOnly) {
  TempDir temp;
  fs::create_directory(temp / "sealed");
  UniqueFd folder = open_temp(temp);
  auto sealed = platform::open_folder_at(folder.get(), "sealed");
  ASSERT_TRUE(sealed) << sealed.error();
  ASSERT_TRUE(platform::make_folder_read_only(sealed->get()));
  // Skipped only after the call, so that under Wine its success is still checked and just the
  // attribute is left out.
  if (running_under_wine()) GTEST_SKIP() << "Wine keeps no read-only attribute on folders";
  EXPECT_TRUE(is_read_only(temp / "sealed"));
}

TEST(FolderAt, PathOpenRefusesFiles) {
  TempDir temp;
  write_file(temp / "plain", "x");
  EXPECT_FALSE(platform::open_folder_path(temp / "plain"));
  EXPECT_FALSE(platform::open_folder_path(temp / "missing"));
}

}  // namespace
}  // namespace lockmere::test
