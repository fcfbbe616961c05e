// Output naming, free names, the partial name and the optional location.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "encrypt/output_choice.hpp"
#include "encrypt/output_paths.hpp"
#include "files/path_names.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// A path as this system writes it ("\\" between the names on Windows): what the user sees.
std::string in(const std::string& folder, const std::string& name) {
  // The separator is a wide character on Windows, hence the cast.
  return folder + static_cast<char>(fs::path::preferred_separator) + name;
}

TEST(OutputPaths, UniquePathTakesTheFirstFreeNumber) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // A free name is returned as it is, without a number.
  EXPECT_EQ(unique_path_in(folder, "report.lmsecure"), in(folder, "report.lmsecure"));
  write_file(dir / "report.lmsecure", "");
  write_file(dir / "report_1.lmsecure", "");
  // The plain name and `_1` are both taken, so 2 is the first free number. It goes before the
  // extension.
  EXPECT_EQ(unique_path_in(folder, "report.lmsecure"), in(folder, "report_2.lmsecure"));
  write_file(dir / "Photos", "");
  // Without an extension the number simply ends the name.
  EXPECT_EQ(unique_path_in(folder, "Photos"), in(folder, "Photos_1"));

  EXPECT_EQ(partial_path_for(in(folder, "report.lmsecure")), in(folder, "report.lmsecure.partial"));
  write_file(dir / "report.lmsecure.partial", "");
  // Here ".partial" is the extension, so the number lands before it and after ".lmsecure".
  EXPECT_EQ(partial_path_for(in(folder, "report.lmsecure")),
            in(folder, "report.lmsecure_1.partial"));
  // The root has neither a file name nor a folder above it, so "output" and "." stand in for them.
  EXPECT_EQ(partial_path_for("/"), in(".", "output.partial"));

  // A dangling link takes its name: nothing may be renamed over it.
  if (!test::make_file_link(dir / "nowhere", dir / "taken.lmsecure")) {
    GTEST_SKIP() << "this system makes no links here";
  }
  // The link's target does not exist, so a check that follows links would call this name free.
  EXPECT_EQ(unique_path_in(folder, "taken.lmsecure"), in(folder, "taken_1.lmsecure"));
}

TEST(OutputPaths, AfterNineHundredNinetyNineTheNameGetsTheTime) {
  TempDir dir;
  write_file(dir / "r.lmsecure", "");
  // With the plain name above, this takes all 1000 names the numbering can offer.
  for (int i = 1; i <= 999; ++i) write_file(dir / ("r_" + std::to_string(i) + ".lmsecure"), "");
  std::string chosen = unique_path_in(dir.path().string(), "r.lmsecure");
  // The digits now go in front of the name. The pattern asks for at least ten and does not fix the
  // value, which depends on when the test runs.
  EXPECT_TRUE(std::regex_match(fs::path(chosen).filename().string(),
                               std::regex(R"([0-9]{10,}_r\.lmsecure)")))
      << chosen;
}

TEST(OutputChoice, DefaultNamesAndTheOptionalLocationRule) {
  TempDir dir;
  const std::string folder = dir.path().string();
  struct Case {
    std::string input;
    std::string name;
  };
  // Only the last extension is dropped, and a leading dot does not start one: "my.photos" becomes
  // "my.lmsecure", but ".profile" keeps its whole name.
  for (const Case& c :
       {Case{"my.photos", "my.lmsecure"}, Case{"Photos", "Photos.lmsecure"},
        Case{".profile", ".profile.lmsecure"}, Case{"report.pdf", "report.lmsecure"}}) {
    // None of these inputs exists; only their folder does. The name comes from the path text
    // alone.
    auto plan = choose_output({in(folder, c.input)}, std::nullopt);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->final_path, in(folder, c.name));
  }

  // Two inputs: a bundle in the first input's folder, whatever the second's.
  auto bundle = choose_output({in(folder, "a.txt"), "/elsewhere/b.txt"}, std::string(" \t "));
  ASSERT_TRUE(bundle);
  const std::string bundle_name = fs::path(bundle->final_path).filename().string();
  EXPECT_EQ(bundle->final_path, in(folder, bundle_name));
  EXPECT_TRUE(
      std::regex_match(bundle_name, std::regex(R"(encrypted_bundle_\d\d-[A-Z][a-z]{2}-\d{4}_)"
                                               R"(\d\d-\d\d-\d\dhrs\.lmsecure)")))
      << bundle->final_path;

  // A caller's path is used exactly as given, spaces included, with no test and no suffix.
  auto chosen = choose_output({"/"}, std::string(" " + folder + "/x.bin "));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->final_path, " " + folder + "/x.bin ");
  EXPECT_FALSE(chosen->replace_existing);

  // The root has no folder above it in which to put the output.
  EXPECT_EQ(choose_output({"/"}, std::nullopt).error(),
            "stage: choosing encrypted output folder; invalid output directory");
  // The byte 0xff cannot occur in UTF-8 text. The folder itself is fine, so the refusal comes from
  // the naming stage.
  EXPECT_EQ(choose_output({in(folder, "bad\xff.txt")}, std::nullopt).error(),
            "stage: creating encrypted output name; invalid file name");
  // A folder that does not exist fails the write test too, and gets the same sentence as one that
  // denies writing.
  EXPECT_EQ(choose_output({in(folder, "missing") + "/x.txt"}, std::nullopt).error(),
            "stage: checking output folder permissions; Lockmere cannot write to this folder. "
            "Choose a file in a folder you have permission to edit: " +
                files::display_path(in(folder, "missing")));
}

}  // namespace
}  // namespace lockmere::encrypt
