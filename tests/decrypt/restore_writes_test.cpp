// What the restore puts on disk: attributes, times, names as stored, and writes that
// stay inside the destination whatever the archive or the disk holds.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <clocale>
#include <csignal>
#include <filesystem>
#include <string>

#include "decrypt/folder_fd.hpp"
#include "platform/utf8_path.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"
#include "support/wine.hpp"
#include "tar_fixture.hpp"
#ifdef _WIN32
#include "platform/error_text.hpp"
#include "support/held_open_file.hpp"
#else
#include "support/immutable_folder.hpp"
#endif

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

const std::string kCollision =
    "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
    "filesystems: ";

TEST(RestoreWrites, ReadOnlyBitsTimesAndContent) {
  TempDir temp;
  const std::string big(1536 * 1024 + 7, 'b');
  const std::string tar = build_tar({
      {.path = "ro", .type = '5', .mode = 0555},
      {.path = "ro/inside.txt", .data = "in", .mode = 0644, .mtime = 1234567890},
      {.path = "ro/locked.txt", .data = "locked", .mode = 0444},
      {.path = "big.bin", .data = big},
      {.path = "zero-time", .mtime = 0},
  });
  ASSERT_TRUE(restore_bytes(tar, temp.path()));

  // Times first: reading the content would move the access time.
  EXPECT_EQ(modified_seconds(temp / "ro/inside.txt"), 1234567890);
  EXPECT_EQ(accessed_seconds(temp / "ro/inside.txt"), 1234567890);
  EXPECT_EQ(modified_seconds(temp / "zero-time"), 1);

  // Wine keeps no read-only attribute on folders.
  if (!running_under_wine()) EXPECT_TRUE(nobody_may_write(temp / "ro"));
  EXPECT_TRUE(owner_may_write(temp / "ro/inside.txt"));
  EXPECT_TRUE(nobody_may_write(temp / "ro/locked.txt"));
  EXPECT_EQ(read_file(temp / "ro/inside.txt"), "in");
  EXPECT_EQ(read_file(temp / "ro/locked.txt"), "locked");
  EXPECT_TRUE(read_file(temp / "big.bin") == big);
}

// Large files are written by a second thread: their data must arrive whole and in order,
// and the time and read-only bit must be set after the last write, not before it.
TEST(RestoreWrites, LargeFilesKeepContentOrderTimeAndReadOnlyBit) {
  TempDir temp;
  std::string large(9 * 1024 * 1024 + 12345, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4099);
  ASSERT_TRUE(restore_bytes(build_tar({
                                {.path = "large.bin", .data = large, .mtime = 1111111111},
                                {.path = "locked.bin", .data = large, .mode = 0444},
                            }),
                            temp.path()));
  EXPECT_EQ(modified_seconds(temp / "large.bin"), 1111111111);
  EXPECT_TRUE(nobody_may_write(temp / "locked.bin"));
  EXPECT_TRUE(read_file(temp / "large.bin") == large);
  EXPECT_TRUE(read_file(temp / "locked.bin") == large);
}

#ifdef _WIN32
constexpr const char* kNoFileSizeLimit =
    "Windows has no file size limit of a process to refuse writes as a full disk would";
#else
// The file size limit makes the kernel refuse writes past it, as a full disk would.
Status restore_with_file_size_limit(const std::string& tar, const fs::path& destination,
                                    rlim_t limit) {
  struct rlimit before {};
  if (::getrlimit(RLIMIT_FSIZE, &before) != 0) return fail("getrlimit");
  auto* previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return fail("setrlimit");
  Status restored = restore_bytes(tar, destination);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous_handler);
  return restored;
}
#endif

TEST(RestoreWrites, WriteFailureOfALargeFileNamesTheEntry) {
#ifdef _WIN32
  GTEST_SKIP() << kNoFileSizeLimit;
#else
  TempDir temp;
  const std::string large(12 * 1024 * 1024, 'L');
  Status restored = restore_with_file_size_limit(build_tar({{.path = "large.bin", .data = large}}),
                                                 temp.path(), 10 * 1024 * 1024);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "stage: restoring decrypted archive; Could not restore large.bin: File too large (os "
            "error 27)");
#endif
}

// Files are created (and the data that comes with them written) ahead of the writing of
// earlier ones: a failed write still comes before the failed creation or write of a later
// entry, and a failed creation after the earlier files' data is written.
TEST(RestoreWrites, FailuresKeepArchiveOrderBetweenCreatingAndWriting) {
#ifdef _WIN32
  GTEST_SKIP() << kNoFileSizeLimit;
#else
  constexpr std::size_t kKiB = 1024;
  // Small enough that the later entries are queued before the write fails.
  const std::string large(2 * 1024 * kKiB, 'L');
  auto bytes = [](std::size_t kib) { return std::string(kib * kKiB, 'b'); };
  struct Case {
    std::vector<TarEntry> entries;
    std::size_t file_size_limit;
    std::string failing_path;
  };
  const Case cases[] = {
      {{{.path = "large.bin", .data = large}, {.path = "a", .data = "file"}, {.path = "a/b"}},
       1024 * kKiB,
       "large.bin"},
      {{{.path = "fits.bin", .data = bytes(900)},
        {.path = "a", .data = "file"},
        {.path = "a/b"},
        {.path = "large.bin", .data = large}},
       1024 * kKiB,
       "a/b"},
      // The restore hands data over in 512 KiB batches: "x" starts in the first and fails in
      // the second, where "y" starts and, wholly inside it, fails sooner in time.
      {{{.path = "s1", .data = bytes(100)},
        {.path = "s2", .data = bytes(100)},
        {.path = "s3", .data = bytes(100)},
        {.path = "x", .data = bytes(362)},
        {.path = "y", .data = bytes(350)}},
       300 * kKiB,
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_path);
    TempDir temp;
    Status restored =
        restore_with_file_size_limit(build_tar(c.entries), temp.path(), c.file_size_limit);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with(
        "stage: restoring decrypted archive; Could not restore " + c.failing_path + ": "))
        << restored.error();
    if (c.failing_path == "a/b") EXPECT_EQ(fs::file_size(temp / "fits.bin"), 900u * 1024);
  }
#endif
}

// A pax path is restored byte for byte even when the process runs in a UTF-8 locale,
// where a reader might otherwise normalise it.
TEST(RestoreWrites, PaxNamesKeepTheirBytes) {
  const std::string decomposed = "cafe\xcc\x81.txt";
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "C.UTF-8");
  TempDir temp;
  Status restored =
      restore_bytes(build_tar({{.path = decomposed, .data = "d"}}, TarHeader::kPax), temp.path());
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(fs::exists(temp / platform::path_from_utf8(decomposed)));
  EXPECT_FALSE(fs::exists(temp / platform::path_from_utf8("caf\xc3\xa9.txt")));
}

// Names beyond ASCII in pax records, in and beyond the Latin-1 range, for files and
// folders, and a later path record over an earlier one: each restored under its stored name.
TEST(RestoreWrites, PaxNamesBeyondAsciiAreRestoredAsStored) {
  const std::string greek = "\xce\xa3\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82";
  const std::vector<TarEntry> entries = {
      {.path = "caf\xc3\xa9.txt", .data = "latin"},
      {.path = greek, .type = '5'},
      {.path = greek + "/\xe6\x97\xa5\xe6\x9c\xac.md", .data = "nihon"},
      {.path = "placeholder", .data = "renamed", .records = {{"path", "na\xc3\xafve.txt"}}},
  };
  TempDir temp;
  Status restored = restore_bytes(build_tar(entries, TarHeader::kPax), temp.path());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(read_file(temp / platform::path_from_utf8("caf\xc3\xa9.txt")), "latin");
  EXPECT_EQ(read_file(temp / platform::path_from_utf8(greek + "/\xe6\x97\xa5\xe6\x9c\xac.md")),
            "nihon");
  EXPECT_EQ(read_file(temp / platform::path_from_utf8("na\xc3\xafve.txt")), "renamed");
  EXPECT_FALSE(fs::exists(temp / "placeholder"));
}

TEST(RestoreWrites, PaxPathThatIsNotUtf8IsAReaderFailure) {
  TempDir temp;
  Status restored =
      restore_bytes(build_tar({{.path = "bad\x80name"}}, TarHeader::kPax), temp.path());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "stage: restoring decrypted archive; Could not read the decrypted archive: an entry "
            "path is not valid UTF-8.");
}

// Links on disk (planted before or during the restore) are never followed.
TEST(RestoreWrites, LinksOnDiskAreNotFollowed) {
  TempDir temp;
  fs::create_directories(temp / "dest");
  fs::create_directories(temp / "outside");
  write_file(temp / "outside/target", "keep");
  if (!make_folder_link(temp / "outside", temp / "dest/linked-folder"))
    GTEST_SKIP() << "this system makes no links to folders";
  const bool file_linked = make_file_link(temp / "outside/target", temp / "dest/linked-file");

  Status through_folder =
      restore_bytes(build_tar({{.path = "linked-folder/x", .data = "evil"}}), temp / "dest");
  ASSERT_FALSE(through_folder);
  EXPECT_TRUE(through_folder.error().starts_with(
      "stage: restoring decrypted archive; Could not restore linked-folder/x: "))
      << through_folder.error();
  EXPECT_FALSE(fs::exists(temp / "outside/x"));

  if (!file_linked) GTEST_SKIP() << "this system or user makes no links to files";
  // A name that exists already is neither written through nor replaced.
  Status onto_link =
      restore_bytes(build_tar({{.path = "linked-file", .data = "new"}}), temp / "dest");
  ASSERT_FALSE(onto_link);
  EXPECT_EQ(onto_link.error(), "stage: restoring decrypted archive; " + kCollision + "linked-file");
  EXPECT_EQ(read_file(temp / "outside/target"), "keep");
  EXPECT_TRUE(is_link(temp / "dest/linked-file"));
}

// On a file system that sees two names as one where the entry checks did not, the create
// meets the earlier entry's file: the restore stops with the collision sentence and the
// earlier file keeps its content.
TEST(RestoreWrites, FileCreateMeetingAnExistingNameIsACollision) {
  TempDir temp;
  fs::create_directories(temp / "dest/sub");
  write_file(temp / "dest/sub/earlier", "earlier entry");
  fs::create_directories(temp / "dest/folder");

  Status restored = restore_bytes(
      build_tar({{.path = "new", .data = "1"}, {.path = "sub/earlier", .data = "later"}}),
      temp / "dest");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "stage: restoring decrypted archive; " + kCollision + "sub/earlier");
  EXPECT_EQ(read_file(temp / "dest/sub/earlier"), "earlier entry");

  Status onto_folder = restore_bytes(build_tar({{.path = "folder", .data = "x"}}), temp / "dest");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "stage: restoring decrypted archive; " + kCollision + "folder");
  EXPECT_TRUE(fs::is_directory(temp / "dest/folder"));
}

TEST(RestoreWrites, WriteFailureNamesTheEntry) {
  TempDir temp;
  Status restored = restore_bytes(
      build_tar({{.path = "a", .data = "file"}, {.path = "a/b", .data = "x"}}), temp.path());
  ASSERT_FALSE(restored);
  EXPECT_TRUE(
      restored.error().starts_with("stage: restoring decrypted archive; Could not restore a/b: "))
      << restored.error();
}

// Files are written on a second thread while the archive is read on: a failure of an entry
// already handed over is still the message when the reading fails or refuses a later
// entry before the writing has caught up.
TEST(RestoreWrites, AnEarlierEntrysFailureComesBeforeALaterRefusal) {
  const std::string later_refusals[] = {"CON", "x/../y", "bad\\name"};
  for (const std::string& refused : later_refusals) {
    SCOPED_TRACE(refused);
    TempDir temp;
    Status restored = restore_bytes(build_tar({{.path = "a", .data = "file"},
                                               {.path = "a/b", .data = "x"},
                                               {.path = "c", .data = "y"},
                                               {.path = refused, .data = "z"}}),
                                    temp.path());
    ASSERT_FALSE(restored);
    EXPECT_TRUE(
        restored.error().starts_with("stage: restoring decrypted archive; Could not restore a/b: "))
        << restored.error();
  }
}

// A failure of the stream underneath (for example a damaged chunk) ends the restore with
// the stream's own description.
class FailingSource : public age::Source {
 public:
  FailingSource(std::string bytes, std::size_t fail_after)
      : inner_(std::move(bytes)), budget_(fail_after) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (budget_ == 0) return fail("chunk 3 failed authentication");
    auto got = inner_.read(buffer.first(std::min(buffer.size(), budget_)));
    if (got) budget_ -= *got;
    return got;
  }

 private:
  MemorySource inner_;
  std::size_t budget_;
};

TEST(RestoreWrites, StreamFailureIsTheReadersMessage) {
  TempDir temp;
  auto fd = platform::open_folder_path(temp.path());
  ASSERT_TRUE(fd) << fd.error();
  FailingSource source(build_tar({{.path = "f", .data = std::string(100000, 'x')}}), 4096);
  auto restored = decrypt::restore_archive(source, fd->get());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "stage: restoring decrypted archive; Could not read the decrypted archive: chunk 3 "
            "failed authentication");
}

TEST(RestoreWrites, AnEarlierEntrysFailureComesBeforeADamagedStream) {
  TempDir temp;
  auto fd = platform::open_folder_path(temp.path());
  ASSERT_TRUE(fd) << fd.error();
  FailingSource source(build_tar({{.path = "a", .data = "file"},
                                  {.path = "a/b", .data = "x"},
                                  {.path = "f", .data = std::string(100000, 'x')}}),
                       2048 + 512);
  auto restored = decrypt::restore_archive(source, fd->get());
  ASSERT_FALSE(restored);
  EXPECT_TRUE(
      restored.error().starts_with("stage: restoring decrypted archive; Could not restore a/b: "))
      << restored.error();
}

TEST(RemoveTree, RemovesReadOnlyItemsButNothingBehindLinks) {
  TempDir temp;
  fs::create_directories(temp / "victim/ro/deeper");
  fs::create_directories(temp / "outside");
  write_file(temp / "outside/keep", "keep");
  write_file(temp / "victim/ro/deeper/file", "x");
  if (!make_folder_link(temp / "outside", temp / "victim/link"))
    GTEST_SKIP() << "this system makes no links to folders";
  make_read_only(temp / "victim/ro/deeper/file");
  make_read_only(temp / "victim/ro/deeper");
  make_read_only(temp / "victim/ro");

  EXPECT_TRUE(decrypt::remove_tree(temp / "victim"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "victim")));
  EXPECT_EQ(read_file(temp / "outside/keep"), "keep");
}

// What cannot be removed is reported, and everything else is removed all the same.
TEST(RemoveTree, ReportsWhatItCouldNotRemove) {
  TempDir temp;
  fs::create_directories(temp / "victim/a/stuck");
  fs::create_directories(temp / "victim/b/c");
  write_file(temp / "victim/a/stuck/file", "x");
  write_file(temp / "victim/b/c/file", "x");
  {
#ifdef _WIN32
    // Windows deletes no file that is open without delete sharing.
    HeldOpenFile held(temp / "victim/a/stuck/file", Sharing::kReadAndWrite);
    ASSERT_TRUE(held.held());
    const std::string refusal = platform::win32_error_text(ERROR_SHARING_VIOLATION);
#else
    FolderFlag immutable(temp / "victim/a/stuck", "i");
    if (!immutable.set()) GTEST_SKIP() << "this file system or user cannot set the immutable flag";
    const std::string refusal = "Operation not permitted (os error 1)";
#endif
    Status removed = decrypt::remove_tree(temp / "victim");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "file: " + refusal);
    EXPECT_TRUE(fs::exists(temp / "victim/a/stuck/file"));
    EXPECT_FALSE(fs::exists(temp / "victim/b"));
  }
  EXPECT_TRUE(decrypt::remove_tree(temp / "victim"));
  EXPECT_FALSE(fs::exists(temp / "victim"));
}

}  // namespace
}  // namespace lockmere::test
