// The four walks and the preflight over real trees in temporary folders.

#include "encrypt/selection_walks.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "encrypt/listing_order.hpp"
#include "encrypt/preflight.hpp"
#include "files/folder_size.hpp"
#include "files/path_names.hpp"
#include "platform/error_text.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using files::measure_input_size;
using test::listing_order;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The system's own texts for a missing item and for a link that leads back to itself.
#ifdef _WIN32
const std::string kNotFound = platform::win32_error_text(ERROR_FILE_NOT_FOUND);
const std::string kLinkLoop = platform::win32_error_text(ERROR_CANT_RESOLVE_FILENAME);
#else
const std::string kNotFound = "No such file or directory (os error 2)";
const std::string kLinkLoop = "Too many levels of symbolic links (os error 40)";
#endif
const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));

const std::string kLinkMessage =
    "This selection contains a symlink, which Lockmere does not encrypt yet. Please remove the "
    "symlink or choose a different folder: ";

// A small tree: top/ holding a 1000-byte file, an empty folder and sub/ with a 1-byte file.
struct Tree {
  TempDir dir;
  fs::path top = dir / "top";
  Tree() {
    fs::create_directories(top / "empty");
    fs::create_directories(top / "sub");
    write_file(top / "a.bin", std::string(1000, 'a'));
    write_file(top / "sub" / "b.txt", "b");
  }
};

TEST(SelectionWalks, MeasureAndEstimateCountFilesFoldersAndBlocks) {
  Tree tree;
  EXPECT_EQ(measure_input_size(tree.top.string()), 1001u);
  // Three folder headers, two file headers, 1000 bytes padded to 1024 and 1 padded to 512.
  EXPECT_EQ(estimate_archive_size(tree.top.string()), 3 * 512u + 2 * 512u + 1024u + 512u);
  EXPECT_EQ(estimate_archive_size((tree.top / "a.bin").string()), 1536u);
  EXPECT_EQ(estimate_archive_size((tree.top / "empty").string()), 512u);
  EXPECT_EQ(measure_input_size((tree.top / "empty").string()), 0u);
  EXPECT_EQ(find_first_symlink(tree.top.string()), std::nullopt);
}

TEST(SelectionWalks, EstimateLeavesOutTheFileBeingWritten) {
  Tree tree;
  const test::ItemIdentity file = test::identity_of(tree.top / "a.bin");
  EXPECT_EQ(estimate_archive_size(tree.top.string(), files::FileIdentity{file.volume, file.file}),
            3 * 512u + 512u + 512u);
}

TEST(SelectionWalks, LinksAreFoundAnywhereAndMeasuredAsTheirTargets) {
  Tree tree;
  if (!test::make_file_link(tree.top / "a.bin", tree.top / "sub" / "link")) {
    GTEST_SKIP() << "this system makes no links here";
  }
  EXPECT_EQ(find_first_symlink(tree.top.string()), (tree.top / "sub" / "link").string());
  EXPECT_EQ(find_first_symlink((tree.top / "sub" / "link").string()),
            (tree.top / "sub" / "link").string());
  EXPECT_EQ(measure_input_size(tree.top.string()), 2001u);

  SelectionPreflight counts;
  auto collected = collect_preflight(tree.top.string(), 0, counts);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error(), kLinkMessage + (tree.top / "sub" / "link").string());
}

TEST(SelectionWalks, ErrorsUseTheSharedMessages) {
  TempDir dir;
  const fs::path missing = dir / "missing";
  EXPECT_EQ(measure_input_size(missing.string()).error(),
            "Could not inspect selected path " + files::display_path(missing.string()) + ": " +
                kNotFound);

#ifdef _WIN32
  GTEST_SKIP() << "a folder nobody may read needs an access control list on Windows";
#else
  // Root reads any folder, so an unreadable folder needs a real unprivileged user.
  if (::geteuid() != 0) {
    fs::create_directory(dir / "closed");
    ::chmod((dir / "closed").c_str(), 0);
    EXPECT_EQ(find_first_symlink((dir / "closed").string()).error(),
              "Could not read selected folder " + (dir / "closed").string() +
                  ": Permission denied (os error 13)");
    ::chmod((dir / "closed").c_str(), 0755);
  }
#endif
}

// A link pointing at itself cannot be followed, so the walks that follow links cannot
// inspect it. Beside it sits a folder holding another such link: the error reported must
// be the one the walk reaches first in listing order, not the first one the listing met.
TEST(SelectionWalks, AnItemThatCannotBeInspectedFailsWhereTheWalkReachesIt) {
  TempDir dir;
  if (!test::make_file_link("probe", dir / "probe"))
    GTEST_SKIP() << "this system makes no links here";
  fs::remove(dir / "probe");
  bool folder_came_first = false;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const fs::path top = dir / ("top" + std::to_string(i));
    const std::string self = "self" + std::to_string(i);
    const std::string sub = "sub" + std::to_string(i);
    fs::create_directory(top);
    // Created in both orders, for file systems that list in creation order.
    if (i % 2 == 0) fs::create_symlink(self, top / self);
    fs::create_directories(top / sub);
    fs::create_symlink("inner", top / sub / "inner");
    if (i % 2 == 1) fs::create_symlink(self, top / self);

    const bool folder_first = listing_order(top).front() == sub;
    folder_came_first = folder_came_first || folder_first;
    const fs::path reached = folder_first ? top / sub / "inner" : top / self;
    const std::string expected =
        "Could not inspect selected path " + reached.string() + ": " + kLinkLoop;
    EXPECT_EQ(measure_input_size(top.string()).error(), expected);
    EXPECT_EQ(estimate_archive_size(top.string()).error(), expected);
  }
  EXPECT_TRUE(folder_came_first) << "no listing put the folder first; the case is untested";
}

TEST(SelectionWalks, HomeFolderIsShownAsTilde) {
  TempDir dir;
  const std::string home = dir.path().string();
#ifdef _WIN32
  ASSERT_EQ(::_putenv_s("USERPROFILE", home.c_str()), 0);
#else
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
#endif
  auto size = measure_input_size(home + kSeparator + "nothing-here");
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(),
            "Could not inspect selected path ~" + kSeparator + "nothing-here: " + kNotFound);
}

TEST(Preflight, CountsATreeAndASingleFile) {
  Tree tree;
  auto counts = selection_preflight({tree.top.string(), (tree.top / "a.bin").string()});
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(to_json(*counts).dump(),
            R"({"input_count":2,"file_count":3,"folder_count":3,"empty_folder_count":1,)"
            R"("total_bytes":2001,"max_depth":2,"warnings":[]})");

  auto single = selection_preflight({(tree.top / "a.bin").string()});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->file_count, 1u);
  EXPECT_EQ(single->max_depth, 0u);
  EXPECT_EQ(single->total_bytes, 1000u);
}

TEST(Preflight, RefusesEmptyMissingAndLinkedSelections) {
  Tree tree;
  EXPECT_EQ(selection_preflight({}).error(), "No files or folders selected.");
  const std::string missing = (tree.dir / "gone").string();
  EXPECT_EQ(selection_preflight({tree.top.string(), missing}).error(),
            "Input path does not exist: " + missing);
  // A link to a missing target fails the existence check, which follows links.
  if (!test::make_file_link(tree.dir / "gone", tree.dir / "dangling")) {
    GTEST_SKIP() << "this system makes no links here";
  }
  EXPECT_EQ(selection_preflight({(tree.dir / "dangling").string()}).error(),
            "Input path does not exist: " + (tree.dir / "dangling").string());
  fs::create_symlink(tree.top, tree.dir / "alias");
  EXPECT_EQ(selection_preflight({(tree.dir / "alias").string()}).error(),
            kLinkMessage + (tree.dir / "alias").string());
}

TEST(Preflight, WarningsAppearExactlyAtTheirThresholds) {
  TempDir dir;
  // 4998 small files and a sparse file one byte short of 5 GiB: no warnings yet.
  fs::create_directory(dir / "many");
  for (int i = 0; i < 4998; ++i) write_file(dir / "many" / std::to_string(i), "");
  const fs::path big = dir / "big";
  write_file(big, "");
  fs::resize_file(big, 5ULL * 1024 * 1024 * 1024 - 1);
  auto below = selection_preflight({(dir / "many").string(), big.string()});
  ASSERT_TRUE(below);
  EXPECT_EQ(below->file_count, 4999u);  // the selected big file counts too
  EXPECT_EQ(below->warnings, std::vector<std::string>{});

  write_file(dir / "many" / "last", "");
  fs::resize_file(big, 5ULL * 1024 * 1024 * 1024);
  fs::path deep = dir / "deep";
  for (int level = 0; level < 50; ++level) deep /= "d";
  fs::create_directories(deep);
  for (int i = 0; i < 1000 - 52; ++i)
    fs::create_directory(dir / "deep" / ("f" + std::to_string(i)));
  auto at = selection_preflight({(dir / "many").string(), big.string(), (dir / "deep").string()});
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->folder_count, 1000u);
  EXPECT_EQ(at->max_depth, 50u);
  EXPECT_EQ(at->warnings,
            (std::vector<std::string>{
                "Selection is large at 5.0 GB. Encryption may take a while and needs enough free "
                "space for the encrypted output.",
                "Selection contains 5000 files. Many small files can be slower than one large "
                "file.",
                "Selection contains 1000 folders. Deep or broad folder trees can take longer to "
                "scan and archive.",
                "Selection is nested 50 levels deep. Very deep folders can be fragile across "
                "platforms."}));
}

// Makes each file (with its folders) under `folder`; false unless every name is then listed
// exactly as given, which a file system that refuses, trims or folds names does not do.
bool make_files_as_named(const fs::path& folder, const std::vector<std::string>& files) {
  const auto utf8_path = [](const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
  };
  for (const std::string& file : files) {
    std::error_code error;
    fs::create_directories((folder / utf8_path(file)).parent_path(), error);
    std::ofstream(folder / utf8_path(file), std::ios::binary) << "x";
  }
  for (const std::string& file : files) {
    fs::path at = folder;
    for (const fs::path& part : utf8_path(file)) {
      std::error_code error;
      bool listed = false;
      for (const auto& item : fs::directory_iterator(at, error)) {
        listed = listed || item.path().filename() == part;
      }
      if (!listed) return false;
      at /= part;
    }
  }
  return true;
}

// Names this program's own restore would refuse get one warning: how many, and the first
// with the restore's reason, under the name it would have in the archive.
TEST(Preflight, WarnsOfNamesTheRestoreWouldRefuse) {
  const std::string refused =
      " in this selection would be refused when the encrypted file is "
      "restored, so Lockmere could not decrypt it. The first: ";
  struct Case {
    const char* label;
    std::vector<std::string> files;  // inside the selected folder "Sel"
    std::string warning;             // empty: no such warning
  };
  const std::vector<Case> cases = {
      {"portable names", {"README.md", "docs/Readme.txt", std::string(255, 'n')}, ""},
      {"accent and tab", {"caf\xc3\xa9 \tx.txt"}, ""},
      {"case collision",
       {"README.md", "Readme.md"},
       "1 name" + refused +
           "Archive contains names that would collide on case-insensitive or "
           "Unicode-normalizing filesystems: Sel/"},
      {"question mark",
       {"what?.txt"},
       "1 name" + refused +
           "Archive entry name contains characters that are not allowed on Windows: "
           "Sel/what?.txt"},
      {"device name",
       {"CON.txt"},
       "1 name" + refused +
           "Archive entry uses a Windows reserved name and may not restore safely: Sel/CON.txt"},
      {"trailing dot",
       {"sub./report."},
       "2 names" + refused +
           "Archive entry name ends with a space or dot, which is not portable to Windows: "
           "Sel/sub./"},
      {"line feed",
       {"x\n\nforged."},
       "1 name" + refused +
           "Archive entry name ends with a space or dot, which is not portable to Windows: "
           "Sel/x\\n\\nforged."},
  };
  std::string not_held;
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path selected = dir / "Sel";
    fs::create_directories(selected);
    if (!make_files_as_named(selected, c.files)) {
      // Windows refuses some of these names, or takes them for others.
      not_held += std::string(" ") + c.label + ";";
      continue;
    }
    auto counts = selection_preflight({selected.string()});
    ASSERT_TRUE(counts) << c.label << ": " << counts.error();
    std::vector<std::string> expected;
    if (!c.warning.empty()) expected.push_back(c.warning);
    if (c.warning.find("collide") != std::string::npos) {
      // Which of the two is met second depends on the listing order.
      ASSERT_EQ(counts->warnings.size(), 1u) << c.label;
      EXPECT_TRUE(counts->warnings[0].starts_with(c.warning)) << counts->warnings[0];
      EXPECT_TRUE(counts->warnings[0].ends_with("ME.md") || counts->warnings[0].ends_with("me.md"))
          << counts->warnings[0];
      continue;
    }
    EXPECT_EQ(counts->warnings, expected) << c.label;
  }
  if (!not_held.empty()) GTEST_SKIP() << "this file system holds no such names:" << not_held;
}

// The archive names are what count: with several inputs each top name gets its position,
// which makes a reserved name harmless and a 253-byte name 256 bytes long.
TEST(Preflight, ChecksTheNamesTheArchiveGives) {
  TempDir dir;
  write_file(dir / "other", "x");
  const std::string long_name(253, 'n');
  write_file(dir / long_name, "x");
  auto lengthened = selection_preflight({(dir / "other").string(), (dir / long_name).string()});
  ASSERT_TRUE(lengthened);
  EXPECT_EQ(lengthened->warnings,
            std::vector<std::string>{
                "1 name in this selection would be refused when the encrypted file is restored, "
                "so Lockmere could not decrypt it. The first: Archive entry name is too long to "
                "restore safely on every platform: 02_" +
                long_name});

  if (!make_files_as_named(dir.path(), {"CON.txt"})) {
    GTEST_SKIP() << "this file system holds no file named CON.txt";
  }
  auto alone = selection_preflight({(dir / "CON.txt").string()});
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->warnings.size(), 1u);
  EXPECT_TRUE(alone->warnings[0].ends_with("reserved name and may not restore safely: CON.txt"))
      << alone->warnings[0];
  auto numbered = selection_preflight({(dir / "CON.txt").string(), (dir / "other").string()});
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->warnings, std::vector<std::string>{});  // "01_CON.txt" is a fine name
}

}  // namespace
}  // namespace lockmere::encrypt
