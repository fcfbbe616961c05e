// Item attributes and folder listings, on the real file system of the system the tests run
// on (Wine's is case-insensitive, as Windows' is).

#include "platform/item_status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/folder_at.hpp"
#include "platform/folder_entries.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using platform::ItemKind;
using platform::Links;

// Reads the attributes of known items and compares them with what was put on disk. The same item
// is reached by its path as UTF-8 text, by a name inside an open folder, and through an open
// descriptor, with links either followed or taken as themselves. The listing tests hand an open
// folder over to FolderEntries and call next until it gives an empty entry. A kind that the
// listing leaves out is read by name through the listing's own folder descriptor.
std::string utf8(const fs::path& path) {
  return platform::utf8_of(path);
}

TEST(ItemStatus, KindSizeReadOnlyAndModificationTime) {
  TempDir temp;
  write_file(temp / "five.txt", "12345");
  fs::create_directory(temp / "inner");
  // A whole number of seconds in the past, so it can't be mistaken for the time of writing and
  // loses nothing when it is read back in seconds.
  const auto since_epoch = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'123));
  // The file clock may count from another epoch than the system clock, so the time is converted,
  // not copied.
  fs::last_write_time(temp / "five.txt", std::chrono::file_clock::from_sys(since_epoch));

  auto file = platform::status_of_path(utf8(temp / "five.txt"), Links::own);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kind, ItemKind::file);
  EXPECT_EQ(file->size, 5u);
  EXPECT_FALSE(file->read_only);
  EXPECT_EQ(file->modified_seconds, 1'700'000'123);

  auto folder = platform::status_of_path(utf8(temp / "inner"), Links::follow);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->kind, ItemKind::folder);

  // Taking every write permission away is the read-only attribute on Windows.
  fs::permissions(temp / "five.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Read anew, because the first status was taken while the file could still be written.
  auto locked = platform::status_of_path(utf8(temp / "five.txt"), Links::own);
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_TRUE(locked->read_only);

  EXPECT_FALSE(platform::status_of_path(utf8(temp / "missing"), Links::own));
}

// The identity must depend on the file alone, not on the route or the spelling that led to it.
TEST(ItemStatus, OneFileHasOneIdentityHoweverItIsReached) {
  TempDir temp;
  write_file(temp / "Report.txt", "a");
  write_file(temp / "other.txt", "b");
  auto folder = platform::open_folder_path(temp.path());
  ASSERT_TRUE(folder) << folder.error();
  auto file = platform::open_file(temp / "Report.txt", platform::FileOpening::read);
  ASSERT_TRUE(file) << file.error();

  auto by_path = platform::status_of_path(utf8(temp / "Report.txt"), Links::own);
  auto by_name = platform::status_at(folder->get(), "Report.txt", Links::own);
  auto by_descriptor = platform::status_of(file->get());
  auto other = platform::status_at(folder->get(), "other.txt", Links::own);
  // All four are checked together before any is dereferenced below.
  ASSERT_TRUE(by_path && by_name && by_descriptor && other);
  EXPECT_EQ(by_path->identity, by_name->identity);
  EXPECT_EQ(by_path->identity, by_descriptor->identity);
  // Without a second file, an identity that is the same for everything would pass the two checks
  // above.
  EXPECT_NE(by_path->identity, other->identity);

  // A file system that ignores case finds the same file under another spelling.
  if (fs::exists(temp / "REPORT.TXT")) {
    auto other_case = platform::status_at(folder->get(), "REPORT.TXT", Links::own);
    ASSERT_TRUE(other_case) << other_case.error();
    EXPECT_EQ(other_case->identity, by_path->identity);
  }
  EXPECT_FALSE(platform::status_at(folder->get(), "missing", Links::own));
}

TEST(ItemStatus, LinksAreSeenAsLinksUnlessFollowed) {
  TempDir temp;
  fs::create_directory(temp / "target");
  std::error_code error;
  fs::create_directory_symlink(temp / "target", temp / "link", error);
  if (error) GTEST_SKIP() << "this file system makes no links: " << error.message();
  auto folder = platform::open_folder_path(temp.path());
  ASSERT_TRUE(folder) << folder.error();

  // The same name is asked for twice: as itself it is a link, followed it has the kind of its
  // target, a folder.
  auto own = platform::status_at(folder->get(), "link", Links::own);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->kind, ItemKind::link);
  auto followed = platform::status_at(folder->get(), "link", Links::follow);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->kind, ItemKind::folder);
  auto by_path = platform::status_of_path(utf8(temp / "link"), Links::own);
  ASSERT_TRUE(by_path) << by_path.error();
  EXPECT_EQ(by_path->kind, ItemKind::link);

  // The target opens through the same function, so it is the link that causes the refusal.
  EXPECT_FALSE(platform::open_folder_path_no_follow(temp / "link"));
  EXPECT_TRUE(platform::open_folder_path_no_follow(temp / "target"));
  // Unlike the folder opening above, this call does not fail on a link: it succeeds with an empty
  // value, which keeps a link apart from a real error.
  auto opened = platform::open_for_reading_no_follow(temp / "link");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(*opened);
}

TEST(FolderEntries, ListsEveryNameOnceInUtf8WithTheKindsItKnows) {
  TempDir temp;
  // The literal is cut in two because a hex escape takes in every hex digit that follows, and the
  // "e" would be read as part of \x9F.
  const std::string unicode_name =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x97\xA5\xE6\x9C\xAC.txt";
  write_file(temp / platform::path_from_utf8(unicode_name), "x");
  write_file(temp / "plain", "y");
  fs::create_directory(temp / "inner");
  auto folder = platform::open_folder_path(temp.path());
  ASSERT_TRUE(folder) << folder.error();
  // The listing takes over the descriptor, so from here on the folder is reached only through
  // entries->folder_fd().
  auto entries = platform::FolderEntries::open(std::move(*folder));
  ASSERT_TRUE(entries) << entries.error();

  std::vector<std::pair<std::string, ItemKind>> listed;
  // A failed result is an error, while a good result with nothing in it marks the end. The two
  // must not be mixed up, or a broken listing would look like a short one.
  for (;;) {
    auto entry = entries->next();
    ASSERT_TRUE(entry) << entry.error();
    if (!*entry) break;
    // Where the listing does not tell, the attributes read relative to it do.
    std::optional<ItemKind> kind = (*entry)->kind;
    if (!kind) {
      auto status = platform::status_at(entries->folder_fd(), (*entry)->name, Links::own);
      ASSERT_TRUE(status) << status.error();
      kind = status->kind;
    }
    listed.emplace_back((*entry)->name, *kind);
  }
  // A folder is listed in no set order. Sorted by bytes, the name with the capital "G" comes
  // before "inner" and "plain", which is the order expected below.
  std::sort(listed.begin(), listed.end());
  const std::vector<std::pair<std::string, ItemKind>> expected = {
      {unicode_name, ItemKind::file}, {"inner", ItemKind::folder}, {"plain", ItemKind::file}};
  // Whole lists are compared, so a name listed twice, or an entry for the folder itself, would
  // fail here.
  EXPECT_EQ(listed, expected);
  // Asking again after the end gives the end again, not an error or a restart.
  auto again = entries->next();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// The very first call must report the end as a success, with no entry before it.
TEST(FolderEntries, AnEmptyFolderListsNothing) {
  TempDir temp;
  auto folder = platform::open_folder_path(temp.path());
  ASSERT_TRUE(folder) << folder.error();
  auto entries = platform::FolderEntries::open(std::move(*folder));
  ASSERT_TRUE(entries) << entries.error();
  auto entry = entries->next();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_FALSE(*entry);
}

}  // namespace
}  // namespace lockmere::test
