// The archive's header bytes, field by field as the container format fixes them, and the
// shape of what the writer produces for small real trees.

#include "encrypt/tar_header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "encrypt/listing_order.hpp"
#include "encrypt/memory_archive_output.hpp"
#include "encrypt/tar_writer.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"
#include "support/wine.hpp"

namespace lockmere::encrypt {
namespace {

using test::identity_of;
using test::listing_order;
using test::MemoryArchiveOutput;
using test::TempDir;
using test::write_file;

// A count that runs past the end is cut short by substr, so a truncated block gives a shorter
// string and the comparison fails; an offset past the end throws.
std::string field(const std::string& block, std::size_t offset, std::size_t size) {
  return block.substr(offset, size);
}

// Gives digits + 1 bytes, because the closing NUL is part of the field. For example, octal(1500,
// 11) is "00000002734" plus NUL, which fills a 12-byte size field. The width is only a minimum, so
// a value needing more digits makes the string longer than the field.
std::string octal(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", digits, static_cast<unsigned long long>(value));
  return std::string(text) + '\0';
}

// Besides filling with NULs, resize cuts a text longer than size, so a caller that expects a
// shortened name must pass it already shortened.
std::string padded(std::string text, std::size_t size) {
  text.resize(size, '\0');
  return text;
}

// Checks every field of one header block against the fixed layout.
void expect_header(const std::string& block, const std::string& name_field, const char* mode,
                   const std::string& size_field, std::uint64_t mtime, char typeflag,
                   bool device_numbers = true) {
  // A failed ASSERT returns from this helper only and the calling test goes on. It guards the
  // fixed offsets read below.
  ASSERT_EQ(block.size(), 512u);
  EXPECT_EQ(field(block, 0, 100), padded(name_field, 100));
  EXPECT_EQ(field(block, 100, 8), std::string(mode) + '\0');
  // Owner and group ids are written as zero, whoever owns the item on disk.
  EXPECT_EQ(field(block, 108, 8), std::string("0000000") + '\0');
  EXPECT_EQ(field(block, 116, 8), std::string("0000000") + '\0');
  EXPECT_EQ(field(block, 124, 12), size_field);
  EXPECT_EQ(field(block, 136, 12), octal(mtime, 11));
  EXPECT_EQ(block[156], typeflag);
  EXPECT_EQ(field(block, 157, 100), std::string(100, '\0'));
  EXPECT_EQ(field(block, 257, 6), std::string("ustar "));
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold one byte instead of two.
  EXPECT_EQ(field(block, 263, 2), std::string(" \0", 2));
  EXPECT_EQ(field(block, 265, 64), std::string(64, '\0'));  // uname, gname
  // Ordinary entries hold an octal zero in both device fields, while the long-name entry leaves
  // them as plain NULs.
  std::string device = device_numbers ? std::string("0000000") + '\0' : std::string(8, '\0');
  EXPECT_EQ(field(block, 329, 8), device);
  EXPECT_EQ(field(block, 337, 8), device);
  EXPECT_EQ(field(block, 345, 167), std::string(167, '\0'));

  // The checksum covers all 512 bytes, with its own eight counted as spaces since its value is not
  // known while summing. Bytes are added as unsigned: where char is signed, the 0x80 that starts a
  // base-256 size would otherwise count as -128.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    bool in_checksum = i >= 148 && i < 156;
    sum += in_checksum ? ' ' : static_cast<unsigned char>(block[i]);
  }
  EXPECT_EQ(field(block, 148, 8), octal(sum, 7));
}

// Returns one block, or three when the name needs a long-name entry, as a string so that the tests
// can slice it with substr.
std::string headers_for(std::string_view name, const EntryMetadata& entry) {
  std::vector<std::uint8_t> blocks = entry_header_blocks(name, entry);
  return std::string(blocks.begin(), blocks.end());
}

// A time before 1970 would wrap to a huge number in this cast, so the test with such a file passes
// the expected 0 itself.
std::uint64_t mtime_of(const std::filesystem::path& path) {
  return static_cast<std::uint64_t>(test::modified_seconds(path));
}

TEST(TarHeader, SizesBelowEightGibAreOctalAndFromEightGibBase256) {
  // Eleven octal digits hold 33 bits, so 2^33 - 1, written as eleven sevens, is the largest size
  // that fits.
  const std::uint64_t eight_gib = std::uint64_t{1} << 33;
  expect_header(headers_for("big", {EntryKind::kFile, false, eight_gib - 1, 7}), "big", "0000644",
                octal(eight_gib - 1, 11), 7, '0');

  std::string base256(12, '\0');
  // The top bit of the first byte marks the field as binary. Byte 11 has weight 1 and byte 7 has
  // weight 2^32, so a 2 there makes 2^33.
  base256[0] = '\x80';
  base256[7] = '\x02';  // 2^33 big-endian in bytes 1..11
  expect_header(headers_for("big", {EntryKind::kFile, false, eight_gib, 7}), "big", "0000644",
                base256, 7, '0');
}

TEST(TarHeader, ModesFollowKindAndReadOnlyFlag) {
  struct Case {
    EntryKind kind;
    bool read_only;
    const char* mode;
    char typeflag;
  };
  // Read-only takes away the write bits and nothing else: 0644 becomes 0444, and 0755 becomes
  // 0555.
  for (const Case& c :
       {Case{EntryKind::kFile, false, "0000644", '0'}, Case{EntryKind::kFile, true, "0000444", '0'},
        Case{EntryKind::kFolder, false, "0000755", '5'},
        Case{EntryKind::kFolder, true, "0000555", '5'}}) {
    SCOPED_TRACE(c.mode);
    // A folder's size field is always zero, whatever is passed.
    expect_header(headers_for("x", {c.kind, c.read_only, 9, 1}), "x", c.mode,
                  c.kind == EntryKind::kFolder ? octal(0, 11) : octal(9, 11), 1, c.typeflag);
  }
}

TEST(TarHeader, HundredByteNameFillsTheFieldAndLongerNamesGetALongNameEntry) {
  const std::string hundred(100, 'a');
  // A name of exactly 100 bytes leaves no room for a NUL in the field and still needs no extra
  // entry.
  std::string one_header = headers_for(hundred, {EntryKind::kFile, false, 0, 0});
  ASSERT_EQ(one_header.size(), 512u);
  expect_header(one_header, hundred, "0000644", octal(0, 11), 0, '0');

  const std::string long_name(101, 'b');
  std::string blocks = headers_for(long_name, {EntryKind::kFile, false, 5, 3});
  ASSERT_EQ(blocks.size(), 3 * 512u);
  // The size 102 is the 101 name bytes plus the NUL. This entry has time 0 although the file's own
  // is 3, which appears only in the real header two blocks on.
  expect_header(blocks.substr(0, 512), "././@LongLink", "0000644", octal(102, 11), 0, 'L',
                /*device_numbers=*/false);
  EXPECT_EQ(blocks.substr(512, 512), padded(long_name, 512));  // name, its NUL, zero padding
  expect_header(blocks.substr(1024), long_name.substr(0, 100), "0000644", octal(5, 11), 3, '0');
}

TEST(TarHeader, TruncatedNameFieldEndsOnAWholeCharacter) {
  // 99 ASCII bytes then "é" (2 bytes): the first 100 bytes would split the character.
  const std::string name = std::string(99, 'c') + "\xC3\xA9" + "d";
  std::string blocks = headers_for(name, {EntryKind::kFile, false, 0, 0});
  ASSERT_EQ(blocks.size(), 3 * 512u);
  // The real header is the third block, at 1024. The name is 102 bytes long, and its cut moves
  // back from 100 to 99, leaving a NUL as the field's last byte.
  EXPECT_EQ(field(blocks, 1024, 100), padded(std::string(99, 'c'), 100));
}

TEST(TarHeader, TimesBefore1970AreWrittenAsZero) {
  // The octal time field has no sign, so negative seconds are raised to 0 and do not wrap.
  EXPECT_EQ(header_mtime(-1), 0u);
  EXPECT_EQ(header_mtime(-86400LL * 365 * 30), 0u);
  EXPECT_EQ(header_mtime(0), 0u);
  EXPECT_EQ(header_mtime(1700000000), 1700000000u);
}

TEST(TarWriter, EmptyFolderIsOneFolderHeaderAndTheEndBlocks) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Empty");
  MemoryArchiveOutput out;
  TarWriter tar(out, std::nullopt);
  ASSERT_TRUE(tar.append_folder((dir / "Empty").string(), "Empty"));
  // The two closing zero blocks come from finish(); tests that leave it out see the entries alone.
  ASSERT_TRUE(tar.finish());
  ASSERT_EQ(out.bytes().size(), 3 * 512u);
  expect_header(out.bytes().substr(0, 512), "Empty/", "0000755", octal(0, 11),
                mtime_of(dir / "Empty"), '5');
  EXPECT_EQ(out.bytes().substr(512), std::string(1024, '\0'));
}

TEST(TarWriter, EmptyFileHasNoDataBlockAndDataIsPaddedToBlocks) {
  TempDir dir;
  write_file(dir / "empty.txt", "");
  write_file(dir / "data.bin", std::string(1500, 'x'));
  MemoryArchiveOutput out;
  TarWriter tar(out, std::nullopt);
  ASSERT_TRUE(tar.append_file((dir / "empty.txt").string(), "01_empty.txt"));
  ASSERT_TRUE(tar.append_file((dir / "data.bin").string(), "02_data.bin"));
  ASSERT_TRUE(tar.finish());
  const std::string& bytes = out.bytes();
  // The empty file takes one header. The second takes a header and three blocks, as 1500 bytes
  // round up to 1536, and 1024 bytes close the archive.
  ASSERT_EQ(bytes.size(), 512u + 512u + 3 * 512u + 1024u);
  expect_header(bytes.substr(0, 512), "01_empty.txt", "0000644", octal(0, 11),
                mtime_of(dir / "empty.txt"), '0');
  expect_header(bytes.substr(512, 512), "02_data.bin", "0000644", octal(1500, 11),
                mtime_of(dir / "data.bin"), '0');
  EXPECT_EQ(bytes.substr(1024, 1500), std::string(1500, 'x'));
  // The 36 zeros fill the last data block (1536 - 1500) and run straight into the end blocks.
  EXPECT_EQ(bytes.substr(1024 + 1500), std::string(36 + 1024, '\0'));
}

TEST(TarWriter, ReadOnlyFileAndFolderAndOldTimes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Locked");
  write_file(dir / "Locked" / "old.txt", "old");
  // The folder is locked last, since on POSIX a folder without write permission takes no new
  // entries. The time of -100 seconds must come out as 0 in the header.
  test::set_times(dir / "Locked" / "old.txt", -100);
  test::make_read_only(dir / "Locked" / "old.txt");
  test::make_read_only(dir / "Locked");

  MemoryArchiveOutput out;
  TarWriter tar(out, std::nullopt);
  ASSERT_TRUE(tar.append_folder((dir / "Locked").string(), "Locked"));
  // Unlocked before the next ASSERT can leave the test, because on POSIX files cannot be removed
  // from a folder that is not writable. Changing permissions leaves the modification time alone,
  // so the check below still matches.
  test::make_writable(dir / "Locked");
  const std::string& bytes = out.bytes();
  ASSERT_EQ(bytes.size(), 3 * 512u);
  // Wine keeps no read-only attribute on a folder (Windows does).
  const char* folder_mode = test::running_under_wine() ? "0000755" : "0000555";
  expect_header(bytes.substr(0, 512), "Locked/", folder_mode, octal(0, 11),
                mtime_of(dir / "Locked"), '5');
  expect_header(bytes.substr(512, 512), "Locked/old.txt", "0000444", octal(3, 11), 0, '0');
}

// Reads only octal sizes and short names: a base-256 size would make stoull throw, and a long-name
// entry would be listed under its own placeholder name. The walk stops at a zero block or at the
// end of the data, so unfinished archives work too.
std::vector<std::string> entry_names(const std::string& archive) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 512 <= archive.size(); at += 512) {
    std::string block = archive.substr(at, 512);
    if (block == std::string(512, '\0')) break;
    // A 100-byte name has no NUL of its own, so the first one found lies in the mode field behind
    // it; the second substr cuts that excess off.
    names.push_back(block.substr(0, block.find('\0')).substr(0, 100));
    std::uint64_t size = std::stoull(block.substr(124, 11), nullptr, 8);
    // Skips the data rounded up to whole blocks, and the loop step then skips the header. A size
    // of 3 adds 512 here, 1024 in all.
    at += (size + 511) / 512 * 512;
  }
  return names;
}

TEST(TarWriter, WalksDepthFirstInReverseListingOrderWithFoldersFirst) {
  TempDir dir;
  const auto root = dir / "Photos";
  std::filesystem::create_directories(root / "2024" / "summer");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(root / name, name);
  write_file(root / "2024" / "beach.jpg", "sand");
  write_file(root / "2024" / "summer" / "sun.jpg", "sun");

  MemoryArchiveOutput out;
  TarWriter tar(out, std::nullopt);
  ASSERT_TRUE(tar.append_folder(root.string(), "02_Photos"));

  // The expected order, built from the listings the way a stack walk takes them.
  std::vector<std::string> expected;
  std::vector<std::pair<std::filesystem::path, std::string>> stack{{root, "02_Photos/"}};
  while (!stack.empty()) {
    // The pair is copied out, so path and name stay valid after pop_back.
    auto [path, name] = stack.back();
    stack.pop_back();
    expected.push_back(name);
    if (std::filesystem::is_directory(path)) {
      // Folder names end in a slash; dropping it before joining avoids a double slash in the
      // children's names.
      std::string prefix = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
      // Children are pushed in listing order and popped from the back, so the last one listed
      // comes first, and a folder's whole subtree is written before the siblings below it on the
      // stack.
      for (const std::string& child : listing_order(path)) {
        stack.push_back({path / child, prefix + "/" + child});
      }
    }
  }
  EXPECT_EQ(entry_names(out.bytes()), expected);
  EXPECT_EQ(expected.front(), "02_Photos/");
  // Three folders and five files; the count shows that the computed list did not lose part of the
  // tree.
  EXPECT_EQ(expected.size(), 8u);
}

TEST(TarWriter, RefusesWhatItCannotStoreFaithfully) {
  TempDir dir;
  std::filesystem::create_directory(dir / "tree");
  std::filesystem::create_directory(dir / "bad");
  std::filesystem::create_directory(dir / "pipe");
#ifdef _WIN32
  // A name Windows holds that is no Unicode text: half of a surrogate pair.
  const bool bad_made = [&] {
    // Opening the stream creates the file, and its state afterwards tells whether the system
    // accepted the name.
    std::ofstream file(dir / "bad" / std::wstring(L"name\xD800.txt"));
    return static_cast<bool>(file);
  }();
#else
  // The byte 0xff occurs in no valid UTF-8 text.
  write_file(dir / "bad" / "name\xff.txt", "x");
  const bool bad_made = true;
#endif
  const bool pipe_made = test::make_named_pipe(dir / "pipe" / "fifo");
  write_file(dir / "target.txt", "x");
  // The target lies outside "tree", so the link is the only item the walk finds there.
  const bool link_made = test::make_file_link(dir / "target.txt", dir / "tree" / "link");

  struct Case {
    const char* folder;
    std::string message;
    bool made;
  };
  std::string not_here;
  for (const Case& c : {Case{"bad", "File name is not valid Unicode: ", bad_made},
                        Case{"pipe", "Cannot archive ", pipe_made},
                        Case{"tree", "This selection contains a symlink", link_made}}) {
    SCOPED_TRACE(c.folder);
    if (!c.made) {
      // Windows has no named pipes in folders; Wine makes no links.
      not_here += std::string(" ") + c.folder;
      continue;
    }
    MemoryArchiveOutput out;
    TarWriter tar(out, std::nullopt);
    auto written = tar.append_folder((dir / c.folder).string(), c.folder);
    ASSERT_FALSE(written);
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(written.error().rfind(c.message, 0), 0u) << written.error();
  }
  // Skips only after the loop, so every case that could be set up has already been checked.
  if (!not_here.empty()) GTEST_SKIP() << "this system holds no such item:" << not_here;
}

TEST(TarWriter, LeavesOutTheFileBeingWritten) {
  TempDir dir;
  std::filesystem::create_directory(dir / "docs");
  write_file(dir / "docs" / "keep.txt", "keep");
  write_file(dir / "docs" / "out.partial", "growing");
  const test::ItemIdentity partial = identity_of(dir / "docs" / "out.partial");

  MemoryArchiveOutput out;
  // The file to leave out is recognised by its volume and file identity, not by its name.
  TarWriter tar(out, files::FileIdentity{partial.volume, partial.file});
  ASSERT_TRUE(tar.append_folder((dir / "docs").string(), "docs"));
  auto names = entry_names(out.bytes());
  // Sorted so that the check does not depend on the walk order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/keep.txt"}));
}

// Kernel files report a size their contents do not have: /proc files say 0 and hold more,
// sysfs files say 4096 and hold less. Either way header and data would disagree.
TEST(TarWriter, FailsWhenAFileIsNotAsLongAsItsHeaderSays) {
  for (const char* path : {"/proc/version", "/sys/devices/system/cpu/online"}) {
    SCOPED_TRACE(path);
    // With an error_code, a missing path gives false instead of an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      GTEST_SKIP() << path << " is not here (Windows has no such kernel files)";
    }
    MemoryArchiveOutput out;
    TarWriter tar(out, std::nullopt);
    auto written = tar.append_file(path, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              std::string("File changed size while it was being archived: ") + path);
  }
}

// A lone item keeps its plain name; among several, the position is padded to at least two digits
// and grows to three at 100.
TEST(TarWriter, TopLevelNamesCarryTheirPositionWhenSeveral) {
  EXPECT_EQ(top_level_name("notes.txt", 1, 1), "notes.txt");
  EXPECT_EQ(top_level_name("notes.txt", 1, 2), "01_notes.txt");
  EXPECT_EQ(top_level_name("notes.txt", 2, 2), "02_notes.txt");
  EXPECT_EQ(top_level_name("x", 100, 120), "100_x");
  // An invalid byte in a top-level name is replaced by U+FFFD, three bytes in UTF-8, whereas such
  // a name inside a folder makes append_folder fail.
  EXPECT_EQ(top_level_name("bad\xff", 1, 1), "bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lockmere::encrypt
