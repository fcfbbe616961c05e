// What a restore leaves on the file system of the system the tests run on, checked through
// what that system reports: the read-only state and times set after the content, names
// the system would read as devices refused, a name already on the disk in another
// spelling never replaced, and a removal that gets past read-only items.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decrypt/folder_fd.hpp"
#include "platform/item_status.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"
#include "support/wine.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using platform::Links;

platform::ItemStatus status_of(const fs::path& path) {
  auto status = platform::status_of_path(platform::utf8_of(path), Links::own);
  EXPECT_TRUE(status) << path << ": " << status.error();
  return status.value_or(platform::ItemStatus{});
}

TEST(RestoreOnThisSystem, ReadOnlyStateAndTimesAreSetAfterTheContent) {
  TempDir temp;
  const std::string large(3 * 1024 * 1024 + 5, 'L');
  ASSERT_TRUE(restore_bytes(
      build_tar({
          {.path = "sealed", .type = '5', .mode = 0555},
          {.path = "sealed/kept.txt", .data = "kept", .mode = 0444, .mtime = 1234567890},
          {.path = "open.txt", .data = "open", .mode = 0644, .mtime = 1},
          {.path = "large.bin", .data = large, .mode = 0444, .mtime = 1500000000},
      }),
      temp.path()));
  const auto kept = status_of(temp / "sealed" / "kept.txt");
  EXPECT_TRUE(kept.read_only);
  EXPECT_EQ(kept.modified_seconds, 1234567890);
  const auto open = status_of(temp / "open.txt");
  EXPECT_FALSE(open.read_only);
  EXPECT_EQ(open.modified_seconds, 1);
  const auto large_status = status_of(temp / "large.bin");
  EXPECT_TRUE(large_status.read_only);
  EXPECT_EQ(large_status.modified_seconds, 1500000000);
  EXPECT_EQ(large_status.size, large.size());
  EXPECT_EQ(read_file(temp / "sealed" / "kept.txt"), "kept");
  EXPECT_TRUE(read_file(temp / "large.bin") == large);
  if (!running_under_wine()) EXPECT_TRUE(status_of(temp / "sealed").read_only);
}

TEST(RestoreOnThisSystem, NamesTheSystemReadsAsDevicesAreRefusedBeforeAnythingIsMade) {
  const std::string reserved =
      "Archive entry uses a Windows reserved name and may not restore safely: ";
  for (const char* name : {"CON", "nul.txt", "com1", "docs/AUX.log", "LPT9.tar.gz"}) {
    TempDir temp;
    auto restored = restore_bytes(build_tar({{.path = name, .data = "x"}}), temp.path());
    ASSERT_FALSE(restored) << name;
    EXPECT_NE(restored.error().find(reserved), std::string::npos) << restored.error();
    EXPECT_TRUE(fs::is_empty(temp.path())) << name;
  }
}

TEST(RestoreOnThisSystem, ANameOnTheDiskInAnotherSpellingIsNeverReplaced) {
  TempDir temp;
  write_file(temp / "Report.txt", "already here");
  // The archive's own names do not collide; the disk decides whether "REPORT.TXT" is taken.
  auto restored =
      restore_bytes(build_tar({{.path = "REPORT.TXT", .data = "from the archive"}}), temp.path());
  if (fs::exists(temp / "report.TXT") && fs::equivalent(temp / "report.TXT", temp / "Report.txt")) {
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find("REPORT.TXT"), std::string::npos) << restored.error();
  } else {
    EXPECT_TRUE(restored) << restored.error();
    EXPECT_EQ(read_file(temp / "REPORT.TXT"), "from the archive");
  }
  EXPECT_EQ(read_file(temp / "Report.txt"), "already here");
}

TEST(RestoreOnThisSystem, RemovingARestoredTreeGetsPastReadOnlyItems) {
  TempDir temp;
  fs::create_directory(temp / "victim");
  ASSERT_TRUE(restore_bytes(build_tar({
                                {.path = "ro", .type = '5', .mode = 0555},
                                {.path = "ro/deeper", .type = '5', .mode = 0555},
                                {.path = "ro/deeper/file", .data = "x", .mode = 0444},
                                {.path = "ro/plain.txt", .data = "y", .mode = 0444},
                            }),
                            temp / "victim"));
  EXPECT_TRUE(decrypt::remove_tree(temp / "victim"));
  EXPECT_FALSE(fs::exists(temp / "victim"));
  // A name that is already gone is nothing to remove.
  EXPECT_TRUE(decrypt::remove_tree(temp / "victim"));
}

}  // namespace
}  // namespace lockmere::test
