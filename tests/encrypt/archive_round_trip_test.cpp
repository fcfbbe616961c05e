// A selection written as an archive by the encryption's walk and restored by the restore,
// on the file system of the system the tests run on: names, content, the read-only state
// and times come back, and the file being written is left out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "decrypt/tar_fixture.hpp"
#include "encrypt/memory_archive_output.hpp"
#include "encrypt/tar_writer.hpp"
#include "platform/item_status.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using platform::Links;

const std::string kUnicodeName =
    "Gr\xC3\xBC\xC3\x9F"
    "e.txt";

std::string utf8(const fs::path& path) {
  return platform::utf8_of(path);
}

platform::ItemStatus status_of(const fs::path& path) {
  auto status = platform::status_of_path(utf8(path), Links::own);
  EXPECT_TRUE(status) << path << ": " << status.error();
  return status.value_or(platform::ItemStatus{});
}

// "Photos" with a Unicode name, a read-only file with an old time, a larger file in a
// subfolder and an empty folder.
void make_selection(const fs::path& root) {
  fs::create_directories(root / "Photos" / "sub");
  fs::create_directories(root / "Photos" / "empty");
  write_file(root / "Photos" / platform::path_from_utf8(kUnicodeName), "unicode");
  write_file(root / "Photos" / "sub" / "large.bin", std::string(300 * 1024 + 3, 'x'));
  write_file(root / "Photos" / "locked.txt", "locked");
  fs::last_write_time(root / "Photos" / "locked.txt",
                      std::chrono::file_clock::from_sys(
                          std::chrono::sys_seconds(std::chrono::seconds(1'300'000'000))));
  fs::permissions(root / "Photos" / "locked.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

TEST(ArchiveRoundTrip, NamesContentReadOnlyStateAndTimesComeBack) {
  TempDir temp;
  make_selection(temp.path());
  MemoryArchiveOutput out;
  encrypt::TarWriter tar(out, std::nullopt);
  ASSERT_TRUE(tar.append_folder(utf8(temp / "Photos"), "Photos"));
  ASSERT_TRUE(tar.finish());

  fs::create_directory(temp / "restored");
  auto restored = restore_bytes(out.bytes(), temp / "restored");
  ASSERT_TRUE(restored) << restored.error();
  const fs::path back = temp / "restored" / "Photos";
  EXPECT_EQ(read_file(back / platform::path_from_utf8(kUnicodeName)), "unicode");
  EXPECT_EQ(read_file(back / "sub" / "large.bin"), std::string(300 * 1024 + 3, 'x'));
  EXPECT_TRUE(fs::is_directory(back / "empty"));
  const auto locked = status_of(back / "locked.txt");
  EXPECT_TRUE(locked.read_only);
  EXPECT_EQ(locked.modified_seconds, 1'300'000'000);
  EXPECT_EQ(read_file(back / "locked.txt"), "locked");
  EXPECT_FALSE(status_of(back / "sub" / "large.bin").read_only);
}

TEST(ArchiveRoundTrip, TheFileBeingWrittenIsLeftOut) {
  TempDir temp;
  make_selection(temp.path());
  const auto written = status_of(temp / "Photos" / "sub" / "large.bin");
  MemoryArchiveOutput out;
  encrypt::TarWriter tar(out, written.identity);
  ASSERT_TRUE(tar.append_folder(utf8(temp / "Photos"), "Photos"));
  ASSERT_TRUE(tar.finish());

  fs::create_directory(temp / "restored");
  ASSERT_TRUE(restore_bytes(out.bytes(), temp / "restored"));
  EXPECT_TRUE(fs::is_directory(temp / "restored" / "Photos" / "sub"));
  EXPECT_FALSE(fs::exists(temp / "restored" / "Photos" / "sub" / "large.bin"));
  EXPECT_EQ(read_file(temp / "restored" / "Photos" / "locked.txt"), "locked");
}

}  // namespace
}  // namespace lockmere::test
