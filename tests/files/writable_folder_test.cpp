// The write test: a writable folder keeps nothing, and each refusal gives its message.

#include <gtest/gtest.h>

#include <filesystem>

#include "files/path_names.hpp"
#include "files/write_test.hpp"
#include "support/immutable_folder.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::files {
namespace {

using test::FolderFlag;
using test::TempDir;
namespace fs = std::filesystem;

TEST(WriteTest, AWritableFolderPassesAndKeepsNothing) {
  TempDir dir;
  EXPECT_TRUE(check_folder_writable(dir.path().string()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A folder that does not exist and one that refuses new files give the same sentence, each
// followed by its path.
TEST(WriteTest, RefusalsBecomeTheirMessages) {
  TempDir dir;
  const std::string missing = (dir / "missing").string();
  // The message shows the path with the home folder shortened (Windows keeps its temporary
  // folder inside the user's profile).
  EXPECT_EQ(check_folder_writable(missing).error(),
            "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
            "to edit: " +
                display_path(missing));

#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the check of the missing folder above has already run.
  GTEST_SKIP() << "no immutable folders on Windows (chattr)";
#else
  fs::create_directory(dir / "locked");
  // The immutable flag stops root as well, which permission bits would not. Declared after dir,
  // this object is destroyed before it.
  FolderFlag immutable(dir / "locked", "i");
  if (!immutable.set()) GTEST_SKIP() << "chattr +i is not available here";
  EXPECT_EQ(check_folder_writable((dir / "locked").string()).error(),
            "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
            "to edit: " +
                (dir / "locked").string());
#endif
}

// In an append-only folder files can be created but not removed, so the write succeeds and the
// cleanup after it fails with EPERM, error 1.
TEST(WriteTest, AFolderThatKeepsItsFilesGivesTheCleanupMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "no append-only folders on Windows (chattr)";
#else
  TempDir dir;
  fs::create_directory(dir / "append");
  // Declared outside the block because the result that holds the error ends with it.
  std::string message;
  {
    // The block ends this object's life before the folder is inspected.
    FolderFlag append_only(dir / "append", "a");
    if (!append_only.set()) GTEST_SKIP() << "chattr +a is not available here";
    auto checked = check_folder_writable((dir / "append").string());
    ASSERT_FALSE(checked);
    message = checked.error();
  }
  // With position 0, rfind can match only at the very start, so this is a prefix check and the
  // message may go on after the system error.
  EXPECT_EQ(message.rfind("Lockmere can write to this folder, but could not remove a temporary "
                          "test file. Choose a folder where temporary files can be cleaned up: " +
                              (dir / "append").string() + " (Operation not permitted (os error 1))",
                          0),
            0u)
      << message;
  // The test file stays behind, as the message says.
  auto left = fs::directory_iterator(dir / "append");
  // Stops here if the folder is empty, since the end iterator must not be dereferenced below.
  ASSERT_NE(left, fs::directory_iterator());
  // Only the start of the name is fixed by this test.
  EXPECT_EQ(left->path().filename().string().rfind(".lockmere-write-test-", 0), 0u);
  EXPECT_EQ(test::read_file(left->path()), "write permission test");
#endif
}

}  // namespace
}  // namespace lockmere::files
