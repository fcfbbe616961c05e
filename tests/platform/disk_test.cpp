// Flushing, the no-replace rename and free space, on the real file system of the system
// the tests run on.

#include "platform/disk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/folder_at.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

TEST(Disk, RenameIntoPlaceNeverReplaces) {
  TempDir temp;
  fs::create_directories(temp / "partial" / "inside");
  fs::create_directories(temp / "folder" / "kept");
  write_file(temp / "file", "keep");
  auto parent = platform::open_folder_path(temp.path());
  ASSERT_TRUE(parent) << parent.error();

  // A file system that ignores case sees the other spellings as the same names.
  const bool ignores_case = fs::exists(temp / "FILE");
  std::vector<std::string> taken = {"folder", "file"};
  if (ignores_case) taken.insert(taken.end(), {"FOLDER", "File"});
  for (const std::string& name : taken) {
    auto renamed = platform::rename_no_replace_at(parent->get(), "partial", name);
    if (renamed && !*renamed) GTEST_SKIP() << "this file system has no no-replace rename";
    EXPECT_FALSE(renamed) << name;
  }
  EXPECT_TRUE(fs::is_directory(temp / "folder" / "kept"));
  EXPECT_EQ(read_file(temp / "file"), "keep");

  auto renamed = platform::rename_no_replace_at(parent->get(), "partial", "final");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_TRUE(*renamed);
  EXPECT_TRUE(fs::is_directory(temp / "final" / "inside"));
  EXPECT_FALSE(fs::exists(temp / "partial"));
}

// A name longer than the system's length field holds (on Windows a USHORT count of bytes)
// is refused before any call: cut to the field, 32,771 letters would name "aaa".
TEST(Disk, NamesTooLongForTheSystemAreRefusedNotCut) {
  TempDir temp;
  fs::create_directories(temp / "partial");
  auto parent = platform::open_folder_path(temp.path());
  ASSERT_TRUE(parent) << parent.error();
  const std::string too_long(32768 + 3, 'a');
  EXPECT_FALSE(platform::rename_no_replace_at(parent->get(), "partial", too_long));
  auto created = platform::create_new_file_at(parent->get(), too_long, false);
  EXPECT_FALSE(created && *created);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(temp.path()))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"partial"});
}

TEST(Disk, WrittenFileIsFlushed) {
  TempDir temp;
  auto parent = platform::open_folder_path(temp.path());
  ASSERT_TRUE(parent) << parent.error();
  auto file = platform::create_new_file_at(parent->get(), "data", false);
  ASSERT_TRUE(file && *file);
  const std::string text = "flushed";
  ASSERT_TRUE(platform::write_some((*file)->get(), std::as_bytes(std::span(text))));
  auto flushed = platform::flush_file_data((*file)->get());
  EXPECT_TRUE(flushed) << flushed.error();
}

TEST(Disk, FreeSpaceIsTheFileSystemsOwn) {
  TempDir temp;
  auto folder = platform::open_folder_path(temp.path());
  ASSERT_TRUE(folder) << folder.error();
  auto free_bytes = platform::free_space_at(folder->get());
  ASSERT_TRUE(free_bytes) << free_bytes.error();
  // Others write meanwhile: the two readings agree to within a tenth and 64 MiB.
  const std::uint64_t expected = fs::space(temp.path()).available;
  const std::uint64_t larger = std::max(*free_bytes, expected);
  const std::uint64_t smaller = std::min(*free_bytes, expected);
  EXPECT_GT(*free_bytes, 0u);
  EXPECT_LE(larger - smaller, larger / 10 + (64u << 20)) << *free_bytes << " vs " << expected;
}

}  // namespace
}  // namespace lockmere::test
