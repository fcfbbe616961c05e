// The verify's consumer of the shared archive walk: what it counts and lists, and the
// entries it refuses because the disk would refuse them, all without a destination.

#include "decrypt/archive_survey.hpp"

#include <gtest/gtest.h>

#include "common/unique_fd.hpp"
#include "decrypt/archive_walk.hpp"
#include "platform/folder_at.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

// Packs the entries into a tar in memory and walks it with the survey as consumer. A refusal comes
// back with the walk's own error text, and the report is taken only after the whole walk has
// succeeded.
Result<decrypt::VerifyReport> survey(const std::vector<TarEntry>& entries) {
  MemorySource source(build_tar(entries));
  decrypt::ArchiveSurvey consumer;
  // Sparse entries are judged against the free space of the folder this test runs in.
  auto opened = platform::open_folder_path(".");
  UniqueFd here = opened ? std::move(*opened) : UniqueFd();
  if (auto walked = decrypt::walk_archive(source, here.get(), consumer); !walked) {
    return fail(walked.error());
  }
  return consumer.take_report();
}

TEST(ArchiveSurvey, CountsListsAndSizesEntriesInArchiveOrder) {
  // docs/sub has no entry of its own, so it adds neither to the folder count nor to the list. The
  // sizes add up as 5 + 70000 + 0 = 70005.
  auto report = survey({{.path = "docs", .type = '5', .mode = 0555},
                        {.path = "docs/a.txt", .data = "alpha", .mtime = 0},
                        {.path = "docs/sub/b.bin", .data = std::string(70000, 'b'), .mode = 0444},
                        {.path = "top.txt", .data = ""}});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->file_count, 3u);
  EXPECT_EQ(report->folder_count, 1u);
  EXPECT_EQ(report->total_bytes, 70005u);
  EXPECT_FALSE(report->truncated);
  ASSERT_EQ(report->entries.size(), 4u);
  EXPECT_EQ(report->entries[0].path, "docs");
  EXPECT_TRUE(report->entries[0].folder);
  // Modes 0555 and 0444 hold no write bit, which is what makes an entry read-only.
  EXPECT_TRUE(report->entries[0].read_only);
  // A time of 0 is a real time, the epoch, and must not be taken for a missing one.
  EXPECT_EQ(report->entries[1].modified, 0);
  EXPECT_EQ(report->entries[2].size, 70000u);
  EXPECT_TRUE(report->entries[2].read_only);
  EXPECT_FALSE(report->entries[3].read_only);
  // The 58 characters end just inside the "entries" key, so this pins the order of the keys: the
  // totals come first, not sorted by name.
  EXPECT_EQ(decrypt::to_json(*report).dump().substr(0, 58),
            R"({"fileCount":3,"folderCount":1,"totalBytes":70005,"entries)");
}

TEST(ArchiveSurvey, RefusesWhatTheDiskWouldRefuseJudgedByTheCollisionKey) {
  const std::string prefix = "stage: restoring decrypted archive; Could not restore ";
  struct Case {
    std::vector<TarEntry> entries;
    std::string error;  // empty: accepted
  };
  // A folder may be implied by a path and named later: d/one followed by the folder d is accepted,
  // and D/two then joins the same folder. A file cannot share a name with a folder, so x/y is
  // refused once x/y/z has made it one.
  const std::vector<Case> cases = {
      {{{.path = "a", .data = "1"}, {.path = "a/b", .data = "2"}},
       prefix + "a/b: " + platform::not_a_folder_text()},
      {{{.path = "x/y/z", .data = "1"}, {.path = "x/y", .data = "2"}},
       "stage: restoring decrypted archive; Archive contains names that would collide on "
       "case-insensitive or Unicode-normalizing filesystems: x/y"},
      // A case-insensitive disk makes "A" and "a" one item.
      {{{.path = "A", .data = "1"}, {.path = "a/b", .data = "2"}},
       prefix + "a/b: " + platform::not_a_folder_text()},
      {{{.path = "d/one", .data = "1"}, {.path = "d", .type = '5'}, {.path = "D/two", .data = "2"}},
       ""},
      {{{.path = "A/x", .data = "1"}, {.path = "a/y", .data = "2"}}, ""},
  };
  for (const Case& c : cases) {
    auto report = survey(c.entries);
    if (c.error.empty()) {
      EXPECT_TRUE(report) << report.error();
    } else {
      ASSERT_FALSE(report) << c.error;
      EXPECT_EQ(report.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace lockmere::test
