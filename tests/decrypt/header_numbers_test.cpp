// Numeric header fields as the restore reads them: each case is an archive whose raw
// header bytes were changed (with the checksum made right again), restored into a fresh
// folder. A field that is not a number ends the restore with the reader's description,
// naming the field and where its header starts; numbers as other writers write them pass.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(LOCKMERE_TESTDATA) / "tar";
const std::string kReader =
    "stage: restoring decrypted archive; Could not read the decrypted archive: ";

// Two GNU entries; the second one's header starts at byte 1024.
constexpr std::size_t kSecond = 1024;
std::string two_files(TarHeader format = TarHeader::kGnu) {
  return build_tar({{.path = "first.txt", .data = "first"}, {.path = "second.txt", .data = "data"}},
                   format);
}
std::string second_with(std::size_t field, std::string bytes) {
  return patch_header(two_files(), kSecond, field, bytes);
}

// A pax archive whose second entry carries one more record, after its path record: that
// entry's pax header starts at byte 2048, the record at 2048 + 512 + 18.
constexpr std::size_t kSecondPax = 2048;
constexpr std::size_t kSecondRecord = kSecondPax + 512 + 18;
std::string pax_with(std::string key, std::string value) {
  return build_tar(
      {{.path = "first.txt", .data = "first"},
       {.path = "paxed.txt", .data = "x", .records = {{std::move(key), std::move(value)}}}},
      TarHeader::kPax);
}

// The restore reads the archive in blocks of 1 MiB; here the second entry's pax header ends
// the first block and its records start the next one, at byte 1048576.
constexpr std::size_t kAcrossRecord = 1048576 + 18;
std::string pax_across_blocks(std::string key, std::string value) {
  return build_tar(
      {{.path = "first.txt", .data = std::string(1048576 - 2048, 'a')},
       {.path = "paxed.txt", .data = "x", .records = {{std::move(key), std::move(value)}}}},
      TarHeader::kPax);
}

// A pax header whose data is `records` as given, before one file.
std::string raw_pax(const std::string& records) {
  using namespace tar_detail;
  return header("PaxHeaders/x", 'x', records.size(), 0644, 0, "", TarHeader::kPax) +
         padded(records) + header("raw.txt", '0', 1, 0644, 1700000000, "", TarHeader::kPax) +
         padded("x") + std::string(1024, '\0');
}

std::string not_a_number(const std::string& field, std::size_t at) {
  return "the " + field + " field of the header at byte " + std::to_string(at) +
         " is not a number.";
}

struct NumberCase {
  const char* label;
  std::string archive;
  std::string description;  // empty: the restore succeeds
};

std::vector<NumberCase> cases() {
  const std::string sparse = read_file(kSamples / "gnu-nil-sparse-data.tar");
  // The long-name record of the second entry starts at byte 1024.
  const std::string long_name = build_tar(
      {{.path = "first.txt", .data = "first"}, {.path = std::string(120, 'n'), .data = "x"}});
  return {
      {"mode", second_with(100, std::string("rwxrwx\0\0", 8)), not_a_number("mode", kSecond)},
      {"uid", second_with(108, std::string("0000018\0", 8)), not_a_number("uid", kSecond)},
      {"gid", second_with(116, std::string("000001x\0", 8)), not_a_number("gid", kSecond)},
      {"size", second_with(124, std::string("zzzzzzzzzzz\0", 12)), not_a_number("size", kSecond)},
      {"mtime", second_with(136, std::string("hello world\0", 12)), not_a_number("mtime", kSecond)},
      {"ustar devmajor",
       patch_header(two_files(TarHeader::kUstar), kSecond, 329, std::string("major\0\0\0", 8)),
       not_a_number("devmajor", kSecond)},
      {"long-name record",
       patch_header(long_name, kSecond, 136, std::string("yesterday\0\0\0", 12)),
       not_a_number("mtime", kSecond)},
      {"pax header's own uid",
       patch_header(pax_with("uid", "0"), kSecondPax, 108, std::string("nobody\0\0", 8)),
       not_a_number("uid", kSecondPax)},
      {"gnu sparse real size", patch_header(sparse, 0, 483, std::string("big\0", 4)),
       not_a_number("realsize", 0)},
      {"gnu sparse map", patch_header(sparse, 0, 398, std::string("1k\0", 3)),
       not_a_number("sparse length", 0)},
      {"pax mtime", pax_with("mtime", "hello"),
       "the pax record mtime at byte " + std::to_string(kSecondRecord) + " is not a number."},
      {"pax size", pax_with("size", "zz"),
       "the pax record size at byte " + std::to_string(kSecondRecord) + " is not a number."},
      {"pax uid", pax_with("uid", "-1"),
       "the pax record uid at byte " + std::to_string(kSecondRecord) + " is not a number."},
      {"pax sparse map", pax_with("GNU.sparse.map", "0,1,x"),
       "the pax record GNU.sparse.map at byte " + std::to_string(kSecondRecord) +
           " is not a number."},
      {"pax record length", raw_pax("1x path=a\n"), "a pax record at byte 512 is malformed."},
      {"pax record without a value", raw_pax("9 pathab\n"),
       "a pax record at byte 512 is malformed."},
      {"pax record in the next block", pax_across_blocks("mtime", "soon"),
       "the pax record mtime at byte " + std::to_string(kAcrossRecord) + " is not a number."},
      // Numbers as other writers write them.
      {"blank-led and unterminated",
       patch_header(second_with(100, "   0644 "), kSecond, 136, " 14524770400"), ""},
      {"NUL-ended", second_with(124, std::string("4\0\0\0\0\0\0\0\0\0\0\0", 12)), ""},
      {"base 256", second_with(124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x04", 12)), ""},
      {"empty and blank ids",
       patch_header(second_with(108, std::string(8, '\0')), kSecond, 116, std::string(8, ' ')), ""},
      {"pax numbers", pax_with("mtime", "-12.5"), ""},
      {"pax empty value", pax_with("uid", ""), ""},
      {"pax record in the next block, a number", pax_across_blocks("mtime", "1700000000"), ""},
      {"pax sparse map of numbers", pax_with("GNU.sparse.map", "0,1"), ""},
  };
}

void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.label;
}

class HeaderNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(HeaderNumbers, RestoreEndsAsExpected) {
  const NumberCase& c = GetParam();
  TempDir temp;
  fs::create_directory(temp / "dest");
  Status restored = restore_bytes(c.archive, temp / "dest");
  if (c.description.empty()) {
    EXPECT_TRUE(restored) << restored.error();
  } else {
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), kReader + c.description);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderNumbers, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.label))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// A checksum that is not the header's sum, or not a number, marks a damaged header.
TEST(HeaderNumbers, WrongChecksumIsRefused) {
  std::string wrong = two_files();
  wrong.replace(kSecond + 148, 8, std::string("000001\0 ", 8));
  std::string lettered = two_files();
  lettered[kSecond + 148 + 6] = 'x';  // the right digits, ended by a letter
  for (const std::string& archive : {wrong, lettered}) {
    TempDir temp;
    fs::create_directory(temp / "dest");
    Status restored = restore_bytes(archive, temp / "dest");
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with(kReader)) << restored.error();
  }
}

// GNU tar writes the map of a sparse file with more than four pieces partly in extension
// blocks after the header (here the one at byte 512); their numbers are checked as well.
// The archive is made by GNU tar where it runs; a copy made the same way is kept with the
// tests for systems without it.
TEST(HeaderNumbers, SparseMapExtensionBlocks) {
  std::vector<std::pair<std::string, std::string>> archives = {
      {"kept", read_file(fs::path(LOCKMERE_SOURCE_DIR) /
                         "tests/decrypt/data/gnu-sparse-extension-blocks.tar")}};
#ifndef _WIN32
  {
    TempDir temp;
    const fs::path sparse = temp / "sparse.bin";
    {
      UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
      ASSERT_TRUE(fd);
      for (off_t piece = 0; piece < 8; ++piece) {
        ASSERT_EQ(::pwrite(fd.get(), "data", 4, piece * 65536), 4);
      }
      ASSERT_EQ(::ftruncate(fd.get(), 8 * 65536), 0);
    }
    const fs::path archive = temp / "sparse.tar";
    ProcessResult tar = run_process({"tar", "--format=gnu", "--sparse", "-cf", archive.string(),
                                     "-C", temp.path().string(), "sparse.bin"});
    ASSERT_EQ(tar.exit_code, 0) << tar.err;
    archives.emplace_back("made by GNU tar", read_file(archive));
  }
#endif
  for (const auto& [label, written] : archives) {
    SCOPED_TRACE(label);
    TempDir temp;
    ASSERT_NE(written[482], '\0') << "the map has no extension block";

    fs::create_directory(temp / "dest");
    Status restored = restore_bytes(written, temp / "dest");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(fs::file_size(temp / "dest" / "sparse.bin"), 8u * 65536);

    std::string changed = written;
    changed.replace(512, 12, std::string("0000020000x\0", 12));  // the first offset in the block
    fs::create_directory(temp / "refused");
    restored = restore_bytes(changed, temp / "refused");
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), kReader + not_a_number("sparse offset", 512));
  }
}

}  // namespace
}  // namespace lockmere::test
