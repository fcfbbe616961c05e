// Which names count as partial outputs of interrupted runs.

#include "files/partial_leftovers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace lockmere::files {
namespace {

namespace fs = std::filesystem;

// What an interrupted encryption leaves: the start of a container.
const std::string kContainerStart = "age-encryption.org/v1\n-> scrypt ";

// One folder holds all the variants, so a single expected list shows what counts: a file needs a
// name before ".partial" and the opening bytes of a container, a folder needs the restore name
// with its time stamp.
TEST(PartialLeftoversTest, NamesContainerAndRestorePartialsOnlyAndNothingIsRemoved) {
  test::TempDir dir;
  // Containers saved under any name the user picked, and other programs' ".partial" files.
  for (const char* file :
       {"report.lmsecure.partial", "report.lmsecure_2.partial", "backup.dat.partial",
        "1700000000_notes.partial", "report.lmsecure", "report.lmsecure.part", ".partial"}) {
    // All of these hold the same bytes, so "report.lmsecure", "report.lmsecure.part" and the bare
    // ".partial" stay out of the result for their names alone.
    test::write_file(dir / file, kContainerStart);
  }
  test::write_file(dir / "download.iso.partial", "not a container at all, longer than its start");
  // Only the first 21 of the 32 bytes in kContainerStart: a file cut off that early is not taken
  // for a container.
  test::write_file(dir / "short.partial", "age-encryption.org/v1");
  test::write_file(dir / "empty.partial", "");
  // A link to a container is no leftover of ours (where the file system makes links).
  std::error_code no_links;
  // The error code keeps a refused link from throwing; the expected list is the same with or
  // without the link.
  fs::create_symlink(dir / "report.lmsecure.partial", dir / "link.partial", no_links);
  // A folder is judged by the restore pattern, so a container's name does not make it count.
  fs::create_directory(dir / "folder.lmsecure.partial");
  for (const char* folder : {"report_restored_07-Mar-2025_14-05-09hrs.partial",
                             "report_restored_07-Mar-2025_14-05-09hrs_1.partial",
                             "a b_restored_07-Mar-2025_14-05-09hrs_2_3.partial",
                             "report_restored_07-Mar-2025_14-05-09hrs", "other.partial",
                             "report_restored_yesterday.partial"}) {
    fs::create_directory(dir / folder);
  }
  // The reverse case: a restore name on a plain file whose content is no container.
  test::write_file(dir / "file_restored_07-Mar-2025_14-05-09hrs.partial", "x");
  // The vectors are compared in order, and this one is sorted by byte: '.' comes before '_', so
  // "report.lmsecure.partial" precedes "report.lmsecure_2.partial".
  const std::vector<std::string> expected = {"1700000000_notes.partial",
                                             "a b_restored_07-Mar-2025_14-05-09hrs_2_3.partial",
                                             "backup.dat.partial",
                                             "report.lmsecure.partial",
                                             "report.lmsecure_2.partial",
                                             "report_restored_07-Mar-2025_14-05-09hrs.partial",
                                             "report_restored_07-Mar-2025_14-05-09hrs_1.partial"};
  EXPECT_EQ(find_partial_leftovers(dir.path().string()), expected);
  // Takes the path of a container and looks in the folder that holds it.
  EXPECT_EQ(find_partial_leftovers_beside((dir / "report.lmsecure").string()), expected);
  EXPECT_EQ(leftovers_log_line((dir / "report.lmsecure").string()),
            "Left over from an interrupted earlier run in " + dir.path().string() +
                ": 1700000000_notes.partial, a b_restored_07-Mar-2025_14-05-09hrs_2_3.partial, "
                "backup.dat.partial, report.lmsecure.partial, report.lmsecure_2.partial, "
                "report_restored_07-Mar-2025_14-05-09hrs.partial, "
                "report_restored_07-Mar-2025_14-05-09hrs_1.partial (incomplete; remove when no "
                "longer needed)");
  EXPECT_TRUE(fs::exists(dir / "report.lmsecure.partial"));

  test::TempDir clean;
  // The named container was never created; with nothing found beside it the line is empty.
  EXPECT_EQ(leftovers_log_line((clean / "a.lmsecure").string()), "");
  // A folder that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(find_partial_leftovers((clean / "missing").string()).empty());
}

}  // namespace
}  // namespace lockmere::files
