// Which reparse points are links: the rule as a table on every system, and on Windows a
// reparse point that is no link, made on the real file system where it lets one be made.

#include "platform/reparse_kind.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_at.hpp"
#include "platform/folder_entries.hpp"
#include "platform/item_status.hpp"
#include "platform/remove_tree.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

using platform::ItemKind;

constexpr std::uint32_t kNormal = 0x80;
constexpr std::uint32_t kFolder = 0x10;
constexpr std::uint32_t kReparse = 0x400;
constexpr std::uint32_t kDevice = 0x40;
constexpr std::uint32_t kSymbolicLinkTag = 0xA000000C;
constexpr std::uint32_t kMountPointTag = 0xA0000003;
constexpr std::uint32_t kCloudTag = 0x9000001A;
constexpr std::uint32_t kDedupTag = 0x80000013;

TEST(ReparseKind, OnlyNameSurrogatesAreLinks) {
  struct Case {
    std::uint32_t attributes;
    std::uint32_t tag;
    ItemKind kind;
  };
  const std::vector<Case> cases = {
      {kNormal, 0, ItemKind::file},
      {kFolder, 0, ItemKind::folder},
      {kDevice, 0, ItemKind::other},
      {kReparse, kSymbolicLinkTag, ItemKind::link},
      {kReparse | kFolder, kSymbolicLinkTag, ItemKind::link},
      {kReparse | kFolder, kMountPointTag, ItemKind::link},
      {kReparse, kCloudTag, ItemKind::file},
      {kReparse | kFolder, kCloudTag, ItemKind::folder},
      {kReparse, kDedupTag, ItemKind::file},
      // A tag counts only on a reparse point.
      {kNormal, kSymbolicLinkTag, ItemKind::file},
      {kFolder, kMountPointTag, ItemKind::folder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::item_kind_of(c.attributes, c.tag), c.kind)
        << std::hex << "attributes 0x" << c.attributes << ", tag 0x" << c.tag;
    EXPECT_EQ(platform::is_link_tag(c.attributes, c.tag), c.kind == ItemKind::link)
        << std::hex << "attributes 0x" << c.attributes << ", tag 0x" << c.tag;
  }
}

#ifdef _WIN32
// Makes `path` a reparse point with a tag of Microsoft's that names no other item; the
// system's message when the file system refuses.
std::string set_reparse_tag(const std::filesystem::path& path, DWORD flags, std::uint32_t tag) {
  HANDLE item = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (item == INVALID_HANDLE_VALUE) return "open failed, error " + std::to_string(GetLastError());
  // A Microsoft tag's buffer: tag, data length, reserved, then the data.
  struct {
    DWORD tag;
    WORD length;
    WORD reserved;
    BYTE data[8];
  } buffer{tag, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(item, FSCTL_SET_REPARSE_POINT, &buffer, sizeof buffer, nullptr,
                                   0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(item);
  return set ? std::string() : "FSCTL_SET_REPARSE_POINT failed, error " + std::to_string(error);
}

TEST(ReparseKind, ReparsePointThatIsNoLinkIsAnOrdinaryItem) {
  TempDir temp;
  write_file(temp / "stored.txt", "abc");
  std::filesystem::create_directory(temp / "stored");
  write_file(temp / "stored" / "inside.txt", "x");
  if (const auto refused = set_reparse_tag(temp / "stored.txt", 0, kDedupTag); !refused.empty()) {
    GTEST_SKIP() << "this file system sets no reparse point: " << refused;
  }
  const auto folder_refused =
      set_reparse_tag(temp / "stored", FILE_FLAG_BACKUP_SEMANTICS, kDedupTag);
  ASSERT_EQ(folder_refused, "");

  auto file =
      platform::status_of_path(platform::utf8_of(temp / "stored.txt"), platform::Links::own);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kind, ItemKind::file);
  auto folder = platform::status_of_path(platform::utf8_of(temp / "stored"), platform::Links::own);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->kind, ItemKind::folder);

  auto top = platform::open_folder_path(temp.path());
  ASSERT_TRUE(top) << top.error();
  auto entries = platform::FolderEntries::open(std::move(*top));
  ASSERT_TRUE(entries) << entries.error();
  int seen = 0;
  for (;;) {
    auto entry = entries->next();
    ASSERT_TRUE(entry) << entry.error();
    if (!*entry) break;
    ++seen;
    EXPECT_EQ((*entry)->kind, (*entry)->name == "stored" ? ItemKind::folder : ItemKind::file)
        << (*entry)->name;
  }
  EXPECT_EQ(seen, 2);

  // Removed as a folder: its contents first, then itself.
  auto parent = platform::open_folder_path(temp.path());
  ASSERT_TRUE(parent) << parent.error();
  auto removed = platform::remove_tree_at(parent->get(), "stored");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(std::filesystem::exists(temp / "stored"));
}
#endif

}  // namespace
}  // namespace lockmere::test
