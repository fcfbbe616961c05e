// Which names count as partial outputs of interrupted runs.

#include "files/partial_leftovers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace lockmere::files {
namespace {

namespace fs = std::filesystem;

TEST(PartialLeftoversTest, NamesContainerAndRestorePartialsOnlyAndNothingIsRemoved) {
  test::TempDir dir;
  for (const char* file :
       {"report.lmsecure.partial", "report.lmsecure_2.partial", "report.lmsecure",
        "notes.txt.partial", "report.lmsecure_x.partial", "partial", ".partial"}) {
    test::write_file(dir / file, "x");
  }
  for (const char* folder : {"report_restored_07-Mar-2025_14-05-09hrs.partial",
                             "report_restored_07-Mar-2025_14-05-09hrs_1.partial",
                             "report_restored_07-Mar-2025_14-05-09hrs", "other.partial"}) {
    fs::create_directory(dir / folder);
  }
  const std::vector<std::string> expected = {"report.lmsecure.partial", "report.lmsecure_2.partial",
                                             "report_restored_07-Mar-2025_14-05-09hrs.partial",
                                             "report_restored_07-Mar-2025_14-05-09hrs_1.partial"};
  EXPECT_EQ(find_partial_leftovers(dir.path().string()), expected);
  EXPECT_EQ(find_partial_leftovers_beside((dir / "report.lmsecure").string()), expected);
  EXPECT_EQ(leftovers_log_line((dir / "report.lmsecure").string()),
            "Left over from an interrupted earlier run in " + dir.path().string() +
                ": report.lmsecure.partial, report.lmsecure_2.partial, "
                "report_restored_07-Mar-2025_14-05-09hrs.partial, "
                "report_restored_07-Mar-2025_14-05-09hrs_1.partial (incomplete; remove when no "
                "longer needed)");
  EXPECT_TRUE(fs::exists(dir / "report.lmsecure.partial"));

  test::TempDir clean;
  EXPECT_EQ(leftovers_log_line((clean / "a.lmsecure").string()), "");
  EXPECT_TRUE(find_partial_leftovers((clean / "missing").string()).empty());
}

}  // namespace
}  // namespace lockmere::files
