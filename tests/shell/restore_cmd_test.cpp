// Whole decryptions through lockmere-cmd of archives that name what the system treats
// specially, on Linux and, under Wine, on Windows: device names are refused before anything
// is made, names that one file system would merge are refused, and an entry stored
// read-only comes back read-only.

#include <gtest/gtest.h>

#include "decrypt/cmd_fixture.hpp"
#include "decrypt/tar_fixture.hpp"
#include "platform/item_status.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::test {
namespace {

using RestoreCmd = CmdTest;

// Everything in the work folder but the container itself.
std::vector<fs::path> left_beside(const fs::path& work, const fs::path& container) {
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path() != container) left.push_back(entry.path());
  }
  return left;
}

TEST_F(RestoreCmd, DeviceNamesAreRefusedAndNothingIsLeft) {
  const std::string reserved =
      "Archive entry uses a Windows reserved name and may not restore safely: ";
  for (const char* name : {"CON", "nul.txt", "docs/COM1", "LPT9.tar.gz"}) {
    SCOPED_TRACE(name);
    const fs::path container = work / "devices.lmsecure";
    seal_container(
        build_tar({{.path = "docs/", .type = '5', .mode = 0755}, {.path = name, .data = "x"}}),
        container);
    const CmdOutcome outcome = decrypt_file(container, work.string(), home);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find(reserved), std::string::npos) << outcome.text;
    EXPECT_TRUE(left_beside(work, container).empty());
  }
}

// Two entries one case-insensitive (or normalizing) file system holds as one name: the
// second must never replace the first, so the archive is refused as a whole.
TEST_F(RestoreCmd, NamesThatCollideOnlyInCaseOrFormAreRefusedAndNothingIsLeft) {
  const std::string collide =
      "Archive contains names that would collide on case-insensitive or "
      "Unicode-normalizing filesystems: ";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Report.txt", "REPORT.TXT"},
      {"docs/notes", "DOCS/notes"},
      {"caf\xc3\xa9.txt", "cafe\xcc\x81.txt"},  // é precomposed, then e and a combining accent
  };
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(second);
    const fs::path container = work / "pair.lmsecure";
    seal_container(
        build_tar({{.path = first, .data = "first"}, {.path = second, .data = "second"}}),
        container);
    const CmdOutcome outcome = decrypt_file(container, work.string(), home);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find(collide), std::string::npos) << outcome.text;
    EXPECT_TRUE(left_beside(work, container).empty());
  }
}

TEST_F(RestoreCmd, AReadOnlyEntryIsRestoredReadOnly) {
  const fs::path container = work / "kept.lmsecure";
  seal_container(build_tar({{.path = "kept.txt", .data = "keep me", .mode = 0444},
                            {.path = "open.txt", .data = "change me", .mode = 0644}}),
                 container);
  const CmdOutcome outcome = decrypt_file(container, work.string(), home);
  ASSERT_TRUE(outcome.ok) << outcome.text;
  const fs::path restored = platform::path_from_utf8(outcome.text);
  EXPECT_EQ(read_file(restored / "kept.txt"), "keep me");
  auto kept =
      platform::status_of_path(platform::utf8_of(restored / "kept.txt"), platform::Links::own);
  auto open =
      platform::status_of_path(platform::utf8_of(restored / "open.txt"), platform::Links::own);
  ASSERT_TRUE(kept && open);
  EXPECT_TRUE(kept->read_only);
  EXPECT_FALSE(open->read_only);
}

}  // namespace
}  // namespace lockmere::test
