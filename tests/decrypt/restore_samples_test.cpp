// The shared tar samples (GNU, ustar, pre-POSIX, pax, sparse, damaged) through the restore.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

// Runs stored tar archives through restore_bytes and compares the outcome, the error text and the
// restored files with what is expected. A table of samples feeds one parameterized test, which
// restores each archive into a fresh folder, checks success or the message, then reads back the
// listed files. The tests after it pin down what that table can't express: times and the read-only
// state, recorded lengths, sparse content, and streams cut at chosen bytes.
const fs::path kSamples = fs::path(LOCKMERE_TESTDATA) / "tar";
const std::string kStage = "stage: restoring decrypted archive; ";
// Built from kStage, so it must stay below it: objects in one file are initialized in the order
// they are defined.
const std::string kReader = kStage + "Could not read the decrypted archive: ";

// kRefused and kReaderFailure are both failed restores. They differ in the message: a refusal
// follows kStage directly, while a reader failure has the kReader sentence in between.
enum class Outcome { kRestored, kRefused, kReaderFailure };

struct Sample {
  const char* file;
  Outcome outcome;
  // Left empty for a reader failure, it accepts whatever follows kReader, since every string
  // starts with the empty one. It is not looked at for kRestored.
  std::string detail = {};  // the refusal message, or the start of the reader's text
  // Paths are relative to the destination folder. When the list is empty, only the outcome and
  // message are checked, not what was written.
  std::vector<std::pair<std::string, std::string>> files = {};  // path and content
};

// A refused sample names the entry at which the restore stops. For hardlink.tar the whole expected
// error is "stage: restoring decrypted archive; Archive entry type is not supported: hard.txt".
std::vector<Sample> samples() {
  const std::string kilts = "Kilts";
  const std::string google = "Google.com\n";
  const std::string unsupported = "Archive entry type is not supported: ";
  const std::string deep = [] {
    std::string path;
    // 15 times 9 characters gives 135, more than the 100 bytes of a tar header's name field, so
    // the path comes back whole only if the ustar prefix field is joined to the name.
    for (int i = 0; i < 15; ++i) path += "longname/";
    return path;
  }();
  return {
      {"gnu.tar", Outcome::kRestored, "", {{"small.txt", kilts}, {"small2.txt", google}}},
      {"star.tar", Outcome::kRestored, "", {{"small.txt", kilts}, {"small2.txt", google}}},
      {"v7.tar", Outcome::kRestored, "", {{"small.txt", kilts}, {"small2.txt", google}}},
      {"ustar.tar", Outcome::kRestored, "", {{deep + "file.txt", "hello\n"}}},
      {"file-and-dir.tar", Outcome::kRestored, "", {{"small.txt", kilts}}},
      {"ustar-file-devs.tar", Outcome::kRestored, "", {{"file", ""}}},
      {"ustar-file-reg.tar", Outcome::kRestored},
      {"nil-uid.tar", Outcome::kRestored},
      {"xattrs.tar", Outcome::kRestored, "", {{"small.txt", kilts}, {"small2.txt", google}}},
      {"pax-records.tar", Outcome::kRestored, "", {{"file", ""}}},
      {"pax-pos-size-file.tar", Outcome::kRestored},
      {"gnu-long-nul.tar", Outcome::kRestored, "", {{"0123456789", ""}}},
      {"pax-global-records.tar",
       Outcome::kRestored,
       "",
       {{"file1", ""}, {"file2", ""}, {"file3", ""}, {"file4", ""}}},
      {"test_compat_gtar_2.tar", Outcome::kRestored},
      {"test_compat_plexus_archiver_tar.tar", Outcome::kRestored},
      {"test_read_format_tar_concatenated.tar", Outcome::kRestored, "", {{"file1", ""}}},
      {"test_read_format_tar_empty_with_gnulabel.tar", Outcome::kRestored},
      {"test_read_format_tar_pax_negative_time.tar", Outcome::kRestored, "", {{"empty", ""}}},
      {"writer.tar", Outcome::kRefused, unsupported + "link.txt"},
      {"hardlink.tar", Outcome::kRefused, unsupported + "hard.txt"},
      {"pax-multi-hdrs.tar", Outcome::kRefused, unsupported + "bar"},
      {"gnu-multi-hdrs.tar", Outcome::kRefused, unsupported + "GNU2/GNU2/long-path-name"},
      {"test_compat_tar_hardlink_1.tar", Outcome::kRefused, unsupported + "xmcd-3.3.2/README"},
      {"test_compat_gtar_1.tar", Outcome::kRefused, unsupported + std::string(200, 'x')},
      {"test_leading_slash.tar", Outcome::kRefused,
       "Archive entry uses a non-portable path component: /foo/file"},
      {"test_read_format_tar_empty_filename.tar", Outcome::kRefused,
       "Archive entry path is empty."},
      {"gnu-not-utf8.tar", Outcome::kReaderFailure, "an entry path is not valid UTF-8."},
      {"writer-big.tar", Outcome::kReaderFailure, "Truncated tar archive"},
      {"writer-big-long.tar", Outcome::kReaderFailure, "Truncated tar archive"},
      {"neg-size.tar", Outcome::kReaderFailure},
      {"issue10968.tar", Outcome::kReaderFailure},
      {"issue11169.tar", Outcome::kReaderFailure},
      {"issue12435.tar", Outcome::kReaderFailure},
      {"test_read_format_tar_invalid_pax_size.tar", Outcome::kReaderFailure},
      {"pax-path-hdr.tar", Outcome::kReaderFailure},
      {"pax-bad-mtime-file.tar", Outcome::kReaderFailure,
       "the pax record mtime at byte 512 is not a number."},
      {"pax-bad-hdr-file.tar", Outcome::kReaderFailure, "a pax record at byte 512 is malformed."},
      // Go 1.7 put a path prefix where GNU headers keep their sparse map, which the reader
      // reads as one: its fields must be numbers like every other map's.
      {"invalid-go17.tar", Outcome::kReaderFailure,
       "the sparse offset field of the header at byte 0 is not a number."},
  };
}

// GoogleTest finds this overload through the namespace of Sample, so it has to stay beside the
// type. Without it, a failing case would be described by a dump of the object's bytes.
void PrintTo(const Sample& s, std::ostream* out) {
  *out << s.file;
}

class TarSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(TarSamples, RestoreAsExpected) {
  const Sample& sample = GetParam();
  TempDir temp;
  fs::create_directory(temp / "dest");
  Status restored = restore_bytes(read_file(kSamples / sample.file), temp / "dest");
  switch (sample.outcome) {
    case Outcome::kRestored:
      ASSERT_TRUE(restored) << restored.error();
      break;
    case Outcome::kRefused:
      ASSERT_FALSE(restored);
      // Only the sample whose expected name holds a run of 200 x takes this branch. Its message is
      // compared up to the fixed sentence, so the long entry name itself is not checked.
      if (sample.detail.find(std::string(200, 'x')) != std::string::npos) {
        EXPECT_TRUE(restored.error().starts_with(kStage + "Archive entry type is not supported: "))
            << restored.error();
      } else {
        EXPECT_EQ(restored.error(), kStage + sample.detail);
      }
      break;
    case Outcome::kReaderFailure:
      ASSERT_FALSE(restored);
      EXPECT_TRUE(restored.error().starts_with(kReader + sample.detail)) << restored.error();
      break;
  }
  // Reached only when the outcome matched, because a failed ASSERT leaves the test. Samples that
  // expect a failure list no files, so the loop does nothing for them.
  for (const auto& [path, content] : sample.files) {
    EXPECT_EQ(read_file(temp / "dest" / path), content) << path;
  }
}

std::string sample_name(const ::testing::TestParamInfo<Sample>& info) {
  std::string name;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char may
  // hold.
  for (char c : std::string(info.param.file)) name += std::isalnum((unsigned char)c) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shared, TarSamples, ::testing::ValuesIn(samples()), sample_name);

TEST(TarSamplesDetail, FileAndDirKeepsReadOnlyAndEpochPlusOne) {
  TempDir temp;
  ASSERT_TRUE(restore_bytes(read_file(kSamples / "file-and-dir.tar"), temp.path()));
  EXPECT_TRUE(nobody_may_write(temp / "small.txt"));   // mode 0: no owner-write bit, so read-only
  EXPECT_EQ(modified_seconds(temp / "small.txt"), 1);  // mtime 0 is restored as 1970 plus 1 s
  EXPECT_EQ(accessed_seconds(temp / "small.txt"), 1);
  EXPECT_TRUE(fs::is_directory(temp / "dir"));
}

// The table only shows that this sample restores; the length tells which of the two sizes was
// used.
TEST(TarSamplesDetail, PaxSizeOverridesHeader) {
  TempDir temp;
  ASSERT_TRUE(restore_bytes(read_file(kSamples / "pax-pos-size-file.tar"), temp.path()));
  EXPECT_EQ(fs::file_size(temp / "foo"), 999u);
}

// Both folders are checked because skipping data that a header merely claims would swallow the
// header behind it.
TEST(TarSamplesDetail, OldDirectoryHeaderWithSizeButNoDataIsAFolder) {
  TempDir temp;
  ASSERT_TRUE(restore_bytes(read_file(kSamples / "test_compat_tar_directory_1.tar"), temp.path()));
  EXPECT_TRUE(fs::is_directory(temp / "directory1"));
  EXPECT_TRUE(fs::is_directory(temp / "directory2"));
}

// Every sparse flavour gives its recorded length with data at its offsets, zeros elsewhere.
TEST(TarSamplesDetail, SparseFilesHaveLengthAndContent) {
  for (const char* file : {"gnu-nil-sparse-data.tar", "gnu-nil-sparse-hole.tar",
                           "pax-nil-sparse-data.tar", "pax-nil-sparse-hole.tar"}) {
    TempDir temp;
    ASSERT_TRUE(restore_bytes(read_file(kSamples / file), temp.path())) << file;
    std::string content = read_file(temp / "sparse.db");
    ASSERT_EQ(content.size(), 1000u) << file;
    // The file name picks the expectation: "hole" samples read as 1000 zero bytes, the "data" ones
    // as the ten digits repeated 100 times.
    if (std::string(file).find("hole") != std::string::npos) {
      EXPECT_EQ(content, std::string(1000, '\0')) << file;
    } else {
      std::string expected;
      while (expected.size() < 1000) expected += "0123456789";
      EXPECT_EQ(content, expected) << file;
    }
  }
  for (const char* file :
       {"test_read_format_gtar_sparse_1_17.tar", "test_read_format_gtar_sparse_1_17_posix00.tar",
        "test_read_format_gtar_sparse_1_17_posix01.tar"}) {
    TempDir temp;
    ASSERT_TRUE(restore_bytes(read_file(kSamples / file), temp.path())) << file;
    std::string sparse = read_file(temp / "sparse");
    ASSERT_EQ(sparse.size(), 3145728u) << file;
    std::string expected(3145728, '\0');
    expected[1000000] = 'a';
    expected[2000000] = 'a';
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two 3 MiB strings.
    EXPECT_TRUE(sparse == expected) << file;
    std::string sparse2 = read_file(temp / "sparse2");
    ASSERT_EQ(sparse2.size(), 99000001u) << file;
    std::size_t letters = 0;
    // Scans in place instead of building a second string of 99 MB. The position check catches
    // misplaced data and the count after the loop catches missing data; neither is enough alone.
    // The size fits: a letter at offset 99,000,000 is the last of 99,000,001 bytes.
    for (std::size_t at = 0; at < sparse2.size(); ++at) {
      if (sparse2[at] != '\0') {
        ++letters;
        EXPECT_EQ(at % 1000000, 0u) << file;
      }
    }
    EXPECT_EQ(letters, 99u) << file;  // offsets 1,000,000 to 99,000,000
    EXPECT_EQ(fs::file_size(temp / "non-sparse"), 0u) << file;
  }
}

// The stream may end exactly where a header would start; anywhere else inside a header
// or inside entry data it is a failure. The first zero block ends the archive, whatever
// follows it.
TEST(TarSamplesDetail, TruncatedAndTrailingStreams) {
  const std::string g = read_file(kSamples / "gnu.tar");
  // The added zeros supply end-of-archive blocks, so the longer cuts below have enough bytes to
  // take.
  const std::string u = read_file(kSamples / "ustar-file-reg.tar") + std::string(5120, '\0');
  std::string junk;
  // 64 times 8 bytes makes exactly one 512-byte block, so the junk sits where a header would be
  // read.
  for (int i = 0; i < 64; ++i) junk += "garbage ";
  struct Cut {
    std::string bytes;
    bool restores;
  };
  // In g each file is a 512-byte header plus one data block, as 5 and 11 bytes are padded to 512.
  // Headers therefore start at 0 and 1024, and cuts at 1024 and 2048 end cleanly while 512 and
  // 1536 lose the data. In u the first entry ends at 1536, so 1195 stops inside its last block. An
  // empty stream counts as an archive without entries.
  const std::vector<Cut> cuts = {
      {"", true},
      {g.substr(0, 511), false},
      {g.substr(0, 512), false},
      {g.substr(0, 1024), true},
      {g.substr(0, 1536), false},
      {g.substr(0, 2048), true},
      {g.substr(0, 2048) + u.substr(0, 1536), true},
      {u.substr(0, 1195), false},
      {u.substr(0, 1536), true},
      {u.substr(0, 2048) + junk, true},
      {u.substr(0, 2560) + junk, true},
  };
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    TempDir temp;
    Status restored = restore_bytes(cuts[i].bytes, temp.path());
    // The cuts have no names, so the message gives the index into the list. The error is read only
    // when the restore failed.
    EXPECT_EQ(static_cast<bool>(restored), cuts[i].restores)
        << "case " << i << ": " << (restored ? "" : restored.error());
  }
}

}  // namespace
}  // namespace lockmere::test
