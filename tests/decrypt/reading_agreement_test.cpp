// Archives that the header checks and the archive reader could read differently, made
// from hand-built header bytes: data outside an entry's recorded size, maps and header
// chains past the limits, headers walked another way, names chosen another way. Each is
// refused with the reader's description (the page shows the format sentence), or restores
// the same thing on every system.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "decrypt/tar_header_check.hpp"
#include "support/temp_dir.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using namespace tar_detail;
using decrypt::kMaxSparsePieces;

const std::string kReader =
    "stage: restoring decrypted archive; Could not read the decrypted archive: ";
// Two zero blocks of 512 bytes, the mark that ends a tar archive.
const std::string kEnd(1024, '\0');

std::string octal(std::uint64_t value, std::size_t width = 12) {
  std::string field(width, '\0');
  put_octal(field.data(), width, value);
  return field;
}

// The size is given apart from any data, so a header can state a size that no data follows, as the
// volume label with 512 does.
std::string gnu_header(const std::string& name, char type, std::size_t size,
                       const std::string& link = "") {
  return header(name, type, size, 0644, 1700000000, link, TarHeader::kGnu);
}

// A GNU header with an old-style sparse map in its own four slots and a real size.
std::string gnu_sparse_header(const std::string& name, char type, std::size_t size,
                              std::uint64_t real_size,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& map,
                              bool extended = false) {
  std::string block = gnu_header(name, type, size);
  // A slot is 24 bytes, 12 of offset and 12 of length: slot 1 starts at byte 410, and the four end
  // at 482, where the flag for an extension block stands. Pieces past the fourth are not written.
  for (std::size_t slot = 0; slot < map.size() && slot < 4; ++slot) {
    block.replace(386 + slot * 24, 12, octal(map[slot].first));
    block.replace(386 + slot * 24 + 12, 12, octal(map[slot].second));
  }
  block[482] = extended ? '\1' : '\0';
  block.replace(483, 12, octal(real_size));
  // The bytes changed above count toward the header's sum, so this comes last. With a stale
  // checksum the archive would be refused as damaged, and the map would not be what is tested.
  set_checksum(block.data());
  return block;
}

// Type 'x' speaks for the next entry, 'g' for the entries that follow. The records go in as given,
// so a case can pass a malformed one.
std::string pax_header(const std::string& records, char type = 'x') {
  return header("PaxHeaders/x", type, records.size(), 0644, 0, "", TarHeader::kPax) +
         padded(records);
}

std::string ustar_file(const std::string& name, const std::string& data, char type = '0',
                       const std::string& link = "") {
  return header(name, type, data.size(), 0644, 1700000000, link, TarHeader::kPax) +
         padded(data);
}

// The NUL that ends the name belongs to the record's data, hence a size one above the name's
// length: 9 for "late.txt".
std::string long_name(const std::string& name) {
  return gnu_header("././@LongLink", 'L', name.size() + 1) + padded(name + '\0');
}

struct Refused {
  const char* label;
  std::string archive;
  std::string description;  // the whole description, or its start when `prefix_only`
  bool prefix_only = false;
};

// gtest finds this overload through the argument's type and prints the label for a case, not the
// raw bytes of its archive.
void PrintTo(const Refused& c, std::ostream* out) {
  *out << c.label;
}

// The sparse map lines of GNU sparse 1.0, padded to a block.
std::string map_lines(const std::vector<std::uint64_t>& numbers) {
  // The first number is the count of pieces, then come the offset and length of each. {1, 96, 4}
  // is one piece of 4 bytes at offset 96, written on three lines and padded to 512 bytes.
  std::string lines;
  for (std::uint64_t number : numbers) lines += std::to_string(number) + "\n";
  return padded(lines);
}

std::string pax_sparse_10(const std::vector<std::uint64_t>& map, const std::string& data,
                          std::uint64_t real_size) {
  const std::string records = pax_record("GNU.sparse.major", "1") +
                              pax_record("GNU.sparse.minor", "0") +
                              pax_record("GNU.sparse.name", "sparse.bin") +
                              pax_record("GNU.sparse.realsize", std::to_string(real_size));
  // In this form the map is the first part of the entry's data, so the header's size has to cover
  // it too: 512 bytes of lines and the 4 of "data" make 516. The real size and the name to restore
  // are in the pax records.
  const std::string lines = map_lines(map);
  return pax_header(records) + ustar_file("GNUSparseFile.0/sparse.bin", lines + data) + kEnd;
}

std::vector<Refused> refused_cases() {
  // This description names the file's own header: 1024 when a pax header and one block of records
  // stand before it. The descriptions about piece counts, header length and sparse form name the
  // start of the entry's whole chain of headers, which is byte 0 in the same layout.
  const std::string outside = "a piece of data of the entry at byte ";
  // Only the count is given, 16385, with no pieces after it, so the refusal has to come from the
  // count itself.
  std::vector<std::uint64_t> many = {kMaxSparsePieces + 1};
  // A case should break one rule only, or another check may answer first. The pieces out of order,
  // 4 bytes at 50 and then 4 at 10, still add up to the 8 bytes of data and lie within the real
  // size of 100; the map that does not add up has its one piece in range but covers 4 bytes of 8.
  return {
      // Data beyond the recorded size, in every form of map.
      {"old GNU map past the real size",
       gnu_sparse_header("sparse.bin", 'S', 4, 1000, {{std::uint64_t{1} << 32, 4}}) +
           padded("data") + kEnd,
       outside + "0 lies outside its recorded size or before another piece."},
      {"sparse fields on a plain file header",
       gnu_sparse_header("plain.bin", '0', 4, 4, {{4096, 4}}) + padded("data") + kEnd,
       outside + "0 lies outside its recorded size or before another piece."},
      {"pax 0.0 map past the real size",
       pax_header(pax_record("GNU.sparse.size", "100") + pax_record("GNU.sparse.numblocks", "1") +
                  pax_record("GNU.sparse.offset", "1099511627776") +
                  pax_record("GNU.sparse.numbytes", "4")) +
           ustar_file("sparse.bin", "data") + kEnd,
       outside + "1024 lies outside its recorded size or before another piece."},
      {"pax 0.1 map past the real size",
       pax_header(pax_record("GNU.sparse.size", "100") +
                  pax_record("GNU.sparse.map", "1099511627776,4")) +
           ustar_file("sparse.bin", "data") + kEnd,
       outside + "1024 lies outside its recorded size or before another piece."},
      {"pax 1.0 map past the real size", pax_sparse_10({1, 1099511627776, 4}, "data", 100),
       outside + "1024 lies outside its recorded size or before another piece."},
      {"pieces out of order",
       gnu_sparse_header("sparse.bin", 'S', 8, 100, {{50, 4}, {10, 4}}) + padded("datadata") +
           kEnd,
       outside + "0 lies outside its recorded size or before another piece."},
      {"map that does not add up to the data",
       gnu_sparse_header("sparse.bin", 'S', 8, 100, {{0, 4}}) + padded("datadata") + kEnd,
       "the sparse map of the entry at byte 0 does not add up to the data the entry holds."},
      // Bounded memory: maps and header chains past the limits.
      {"pax 1.0 map with too many pieces", pax_sparse_10(many, "", 100),
       "the sparse map of the entry at byte 0 has more than 16384 pieces."},
      {"pax 0.1 map with too many pieces",
       [] {
         // The loop adds 16384 pieces to the first, one more than the limit. They are one byte
         // each at offsets 0, 2, 4 and so on up to 32768, in order, within the real size and
         // matched by 16385 bytes of data, so only their number is wrong.
         std::string map = "0,1";
         for (std::size_t piece = 1; piece <= kMaxSparsePieces; ++piece) {
           map += "," + std::to_string(piece * 2) + ",1";
         }
         return pax_header(pax_record("GNU.sparse.size", "1000000") +
                           pax_record("GNU.sparse.map", map)) +
                ustar_file("sparse.bin", std::string(kMaxSparsePieces + 1, 'x')) + kEnd;
       }(),
       "the sparse map of the entry at byte 0 has more than 16384 pieces."},
      {"headers longer than the limit",
       [] {
         std::string archive;
         // The value is kept short enough for a record of 999996 bytes. A record with a value of a
         // full million is refused as malformed, as a case below shows, and would hide the limit
         // meant here.
         const std::string comment(1000000 - 20, 'c');
         // With its header and padding each round adds 1000960 bytes. Four make 4003840, still
         // under 4194304; the fifth goes past it.
         for (int header = 0; header < 5; ++header) {
           archive += pax_header(pax_record("comment", comment), 'g');
         }
         return archive + ustar_file("late.txt", "x") + kEnd;
       }(),
       "the headers of the entry at byte 0 are longer than 4194304 bytes."},
      // The walk itself.
      {"more extension headers than the reader takes",
       [] {
         std::string archive;
         // The labels carry no data, so 33 of them take 16896 bytes, far below the limit on header
         // length. It is their number that is refused.
         for (int header = 0; header < 33; ++header) archive += gnu_header("label", 'V', 0);
         return archive + ustar_file("file.txt", "x") + kEnd;
       }(),
       "the entry at byte 0 has more extension headers than the archive reader takes."},
      {"pax record hidden after a NUL",
       pax_header(pax_record("comment", "x") + std::string(1, '\0') + pax_record("path", "b.txt")) +
           ustar_file("a.txt", "x") + kEnd,
       "a pax record at byte " + std::to_string(512 + pax_record("comment", "x").size()) +
           " is malformed."},
      {"pax record of a million bytes",
       pax_header(pax_record("comment", std::string(1000000, 'c'))) + ustar_file("a.txt", "x") +
           kEnd,
       "a pax record at byte 512 is malformed."},
      {"sparse form the reader does not know",
       pax_header(pax_record("GNU.sparse.major", "2") + pax_record("GNU.sparse.minor", "0")) +
           ustar_file("a.txt", "x") + kEnd,
       "the entry at byte 0 uses a form of sparse file this program does not restore."},
      {"sparse version half given",
       pax_header(pax_record("GNU.sparse.major", "1") +
                  pax_record("GNU.sparse.realsize", "100")) +
           ustar_file("a.txt", map_lines({1, 96, 4}) + "data") + kEnd,
       "the entry at byte 0 uses a form of sparse file this program does not restore."},
      {"end block inside an entry's headers", long_name("late.txt") + kEnd, "", true},
  };
}

class ReadingsDiffer : public ::testing::TestWithParam<Refused> {};

TEST_P(ReadingsDiffer, RefusedAsNotReadable) {
  const Refused& c = GetParam();
  TempDir temp;
  fs::create_directory(temp / "dest");
  Status restored = restore_bytes(c.archive, temp / "dest");
  ASSERT_FALSE(restored);
  // For the end block inside the headers the description is empty, so only the reader's opening is
  // compared and the wording after it is left open.
  if (c.prefix_only) {
    EXPECT_TRUE(restored.error().starts_with(kReader + c.description)) << restored.error();
  } else {
    EXPECT_EQ(restored.error(), kReader + c.description);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingsDiffer, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) {
                           // gtest takes only letters, digits and underscores in these names and
                           // needs them to differ. "pieces out of order" becomes
                           // "pieces_out_of_order", so two labels must not differ in punctuation
                           // alone.
                           std::string name;
                           for (char c : std::string(info.param.label))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A hard link whose target is empty is still a hard link: refused by its type byte.
TEST(ReadingsAgree, HardLinkWithEmptyTargetIsALink) {
  TempDir temp;
  Status restored =
      restore_bytes(gnu_header("first.txt", '0', 1) + padded("x") + gnu_header("hard", '1', 0) +
                        kEnd,
                    temp.path());
  ASSERT_FALSE(restored);
  // The text has no "Could not read the decrypted archive" part: this refusal is about the entry's
  // type, and it names the entry.
  EXPECT_EQ(restored.error(),
            "stage: restoring decrypted archive; Archive entry type is not supported: hard");
}

// Archives the reader and the checks read alike, which restore under the same names on
// every system.
struct Restored {
  const char* label;
  std::string archive;
  // Paths are UTF-8 bytes and lie directly in the destination; the test counts the items there, so
  // a case must list whatever it restores.
  std::vector<std::pair<std::string, std::string>> files;  // path and content
};

std::vector<Restored> restored_cases() {
  // Where names compete, the content is a digit of its own for each file, so a name given to the
  // wrong entry shows up as wrong content. The name in the file's own header gives way to one from
  // an extension header.
  return {
      // A volume label carries no data: the entry's header follows it at once, whatever
      // its size field says.
      {"volume label", gnu_header("label", 'V', 512) + gnu_header("a.txt", '0', 1) + padded("x") +
                           kEnd,
       {{"a.txt", "x"}}},
      // The outermost of a long name and a pax path names the entry.
      {"long name before pax path",
       long_name("from-long-name.txt") + pax_header(pax_record("path", "from-pax.txt")) +
           ustar_file("header.txt", "1") + kEnd,
       {{"from-long-name.txt", "1"}}},
      {"pax path before long name",
       pax_header(pax_record("path", "from-pax.txt")) + long_name("from-long-name.txt") +
           ustar_file("header.txt", "2") + kEnd,
       {{"from-pax.txt", "2"}}},
      {"the last long name of two",
       long_name("first-long.txt") + long_name("second-long.txt") + ustar_file("header.txt", "3") +
           kEnd,
       {{"second-long.txt", "3"}}},
      {"the last pax header of two",
       pax_header(pax_record("path", "first-pax.txt")) +
           pax_header(pax_record("path", "second-pax.txt")) + ustar_file("header.txt", "4") + kEnd,
       {{"second-pax.txt", "4"}}},
      {"sparse name before path",
       pax_header(pax_record("path", "GNUSparseFile.0/s.bin") +
                  pax_record("GNU.sparse.name", "s.bin")) +
           ustar_file("header.txt", "5") + kEnd,
       {{"s.bin", "5"}}},
      {"names beyond ASCII in either order",
       long_name("caf\xc3\xa9-long.txt") + pax_header(pax_record("path", "\xc3\xa9t\xc3\xa9.txt")) +
           ustar_file("header.txt", "6") + pax_header(pax_record("path", "\xc3\xa9t\xc3\xa9.txt")) +
           long_name("caf\xc3\xa9-long.txt") + ustar_file("header2.txt", "7") + kEnd,
       {{"caf\xc3\xa9-long.txt", "6"}, {"\xc3\xa9t\xc3\xa9.txt", "7"}}},
      {"unknown pax keywords",
       pax_header(pax_record("path", "kept.txt") + pax_record("SCHILY.xattr.user.x", "y") +
                  pax_record("VENDOR.anything", "at all")) +
           ustar_file("header.txt", "8") + kEnd,
       {{"kept.txt", "8"}}},
      // A pax value ends at its first NUL, as the reader copies it.
      {"pax path cut at a NUL",
       pax_header(std::string("16 path=a\0b.txt\n", 16)) + ustar_file("header.txt", "9") + kEnd,
       {{"a", "9"}}},
      // A real size without a map: the file is its data, whatever size the header gives.
      {"real size on a file without a map",
       [] {
         // The type is a plain file and the four map slots stay empty; only the real size, 2^40,
         // is set. The file must still come out as its 4 bytes. A filled slot on such a header is
         // refused, as the table above shows.
         std::string block = gnu_header("plain.bin", '0', 4);
         block.replace(483, 12, octal(std::uint64_t{1} << 40));
         set_checksum(block.data());
         return block + padded("data") + kEnd;
       }(),
       {{"plain.bin", "data"}}},
      // A link target on a file is kept by the reader as neither kind of link.
      {"pax linkpath on a file",
       pax_header(pax_record("linkpath", "elsewhere")) + ustar_file("a.txt", "x") + kEnd,
       {{"a.txt", "x"}}},
      {"long link on a file",
       gnu_header("././@LongLink", 'K', 6) + padded("other") + gnu_header("a.txt", '0', 1) +
           padded("x") + kEnd,
       {{"a.txt", "x"}}},
      {"pax 1.0 sparse file with a hole", pax_sparse_10({1, 96, 4}, "data", 100),
       {{"sparse.bin", std::string(96, '\0') + "data"}}},
  };
}

void PrintTo(const Restored& c, std::ostream* out) {
  *out << c.label;
}

class ReadingsAgree : public ::testing::TestWithParam<Restored> {};

TEST_P(ReadingsAgree, RestoredUnderTheSameNames) {
  const Restored& c = GetParam();
  TempDir temp;
  // The archive is restored straight into the temporary folder, with no "dest" inside it, so that
  // the count below sees restored items and nothing of the test's own.
  Status restored = restore_bytes(c.archive, temp.path());
  ASSERT_TRUE(restored) << restored.error();
  std::size_t count = 0;
  // The count catches what the content checks cannot: an extra file under another name, or a
  // working folder left behind.
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(temp.path())) ++count;
  EXPECT_EQ(count, c.files.size());
  for (const auto& [path, content] : c.files) {
    // Going through u8string makes the path read as UTF-8 on every system. On Windows a path built
    // from plain char would be decoded in the local code page, and the accented names would not be
    // found.
    EXPECT_EQ(read_file(temp / fs::path(std::u8string(path.begin(), path.end()))), content)
        << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingsAgree, ::testing::ValuesIn(restored_cases()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.label))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace lockmere::test
