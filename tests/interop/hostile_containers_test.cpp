// Hostile containers, sealed by the `age` command around archives this test builds
// itself, opened with the right password through lockmere-cmd: each fails with the
// sentence the page shows and leaves nothing behind, or restores what it should.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "common/unique_fd.hpp"
#include "decrypt/folder_fd.hpp"
#include "decrypt/tar_fixture.hpp"
#include "interop/age_pty.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

const std::string kPassphrase = "hostile but correct";
const std::string kCollision =
    "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
    "filesystems: ";
const std::string kReserved =
    "Archive entry uses a Windows reserved name and may not restore safely: ";
const std::string kSparse =
    "Archive entry is a sparse file longer than the free space at the destination: ";

fs::path seal_with_age(const std::string& archive, const fs::path& folder,
                       const std::string& name) {
  const fs::path plain = folder / (name + ".tar");
  const fs::path container = folder / (name + ".lmsecure");
  write_file(plain, archive);
  PtyResult sealed = seal_with_age_passphrase(plain, container, kPassphrase);
  EXPECT_EQ(sealed.exit_code, 0) << sealed.terminal;
  fs::remove(plain);
  return container;
}

struct Outcome {
  bool ok = false;
  std::string text;  // the restored folder, or the text the page shows
};

// Runs `verify_file`: the same checks as the restore, against the free space beside the
// container.
Outcome verify_with_cmd(const fs::path& container, const fs::path& home) {
  const nlohmann::json args = {{"inputPath", container.string()}, {"password", kPassphrase}};
  ProcessResult run =
      run_process({LOCKMERE_CMD, "verify_file"}, args.dump(),
                  {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}});
  Outcome outcome;
  outcome.ok = run.exit_code == 0;
  nlohmann::json result = nlohmann::json::parse(run.out, nullptr, false);
  outcome.text = result.is_string() ? result.get<std::string>() : run.out + run.err;
  return outcome;
}

// Runs `decrypt_file`, optionally under a wrapper command (limits, fault injection).
Outcome decrypt_with_cmd(const fs::path& container, const fs::path& output, const fs::path& home,
                         std::vector<std::string> wrapper = {}) {
  const nlohmann::json args = {
      {"inputPath", container.string()}, {"password", kPassphrase}, {"outputDir", output.string()}};
  wrapper.push_back(LOCKMERE_CMD);
  wrapper.push_back("decrypt_file");
  ProcessResult run = run_process(
      wrapper, args.dump(), {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}});
  nlohmann::json result = nlohmann::json::parse(run.out, nullptr, false);
  Outcome outcome;
  outcome.ok = run.exit_code == 0;
  outcome.text = result.is_string() ? result.get<std::string>() : run.out + run.err;
  return outcome;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
}

TarEntry file(std::string path, std::string data = "x") {
  return {.path = std::move(path), .data = std::move(data)};
}

// A GNU tar archive of one sparse file of `length` bytes holding a few bytes of data at
// its start and middle, written by GNU tar from a real sparse file.
std::string sparse_archive(const fs::path& work, std::uint64_t length, const char* format) {
  const fs::path source = work / "sparse-source";
  fs::create_directories(source);
  const fs::path sparse = source / "sparse.bin";
  {
    UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    EXPECT_TRUE(fd);
    EXPECT_EQ(::pwrite(fd.get(), "head", 4, 0), 4);
    EXPECT_EQ(::pwrite(fd.get(), "middle", 6, static_cast<off_t>(length / 2)), 6);
    EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(length)), 0);
  }
  const fs::path archive = work / "sparse.tar";
  ProcessResult tar = run_process({"tar", "--sparse", std::string("--format=") + format, "-cf",
                                   archive.string(), "-C", source.string(), "sparse.bin"});
  EXPECT_EQ(tar.exit_code, 0) << tar.err;
  fs::remove_all(source);
  std::string bytes = read_file(archive);
  fs::remove(archive);
  return bytes;
}

const std::string kFormat =
    "The file decrypted, but its contents were not in the expected Lockmere archive format.";

// Offsets of header fields in a 512-byte tar header block.
constexpr std::size_t kModeField = 100;
constexpr std::size_t kUidField = 108;
constexpr std::size_t kGidField = 116;
constexpr std::size_t kSizeField = 124;
constexpr std::size_t kMtimeField = 136;
constexpr std::size_t kChecksumField = 148;

// Two GNU entries: "first.txt" (its header and one data block), then "second.txt", whose
// header starts at byte 1024 and is the one the cases below change.
constexpr std::size_t kSecondHeader = 1024;
std::string two_files() {
  return build_tar(
      {{.path = "first.txt", .data = "first"}, {.path = "second.txt", .data = "data"}});
}
std::string second_with(std::size_t field, const std::string& bytes) {
  return patch_header(two_files(), kSecondHeader, field, bytes);
}

// The second file's long name comes in a GNU long-name record, the header at byte 1024.
std::string long_name_with(std::size_t field, const std::string& bytes) {
  return patch_header(build_tar({{.path = "first.txt", .data = "first"},
                                 {.path = std::string(120, 'n') + ".txt", .data = "x"}}),
                      kSecondHeader, field, bytes);
}

// The second file of a pax archive with one more record after its path.
std::string pax_with(std::string key, std::string value) {
  return build_tar(
      {{.path = "first.txt", .data = "first"},
       {.path = "paxed.txt", .data = "x", .records = {{std::move(key), std::move(value)}}}},
      TarHeader::kPax);
}

struct HostileCase {
  std::string label;
  std::string archive;
  std::string shown;
};

// Each archive, sealed by age as `name`, is refused by decrypt and verify alike with its sentence, and
// the restore leaves nothing in `output`.
void expect_refused_with_nothing_left(const std::vector<HostileCase>& cases, const TempDir& temp,
                                      const fs::path& output, const std::string& name) {
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path container = seal_with_age(c.archive, temp.path(), name);
    Outcome outcome = decrypt_with_cmd(container, output, temp / "home");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, c.shown);
    EXPECT_TRUE(names_in(output).empty());
    Outcome verified = verify_with_cmd(container, temp / "home");
    EXPECT_FALSE(verified.ok);
    EXPECT_EQ(verified.text, c.shown);
  }
}

TEST(HostileContainers, RefusedWithTheirSentenceAndNothingLeft) {
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  const std::vector<HostileCase> cases = {
      {"long s", build_tar({file("s"), file("\xc5\xbf")}), kCollision + "\xc5\xbf"},
      {"final sigma", build_tar({file("\xcf\x83\xce\xb1"), file("\xcf\x82\xce\xb1")}),
       kCollision + "\xcf\x82\xce\xb1"},
      {"micro sign", build_tar({file("\xce\xbc"), file("\xc2\xb5")}), kCollision + "\xc2\xb5"},
      {"Kelvin sign", build_tar({file("k.txt"), file("\xe2\x84\xaa.txt")}),
       kCollision + "\xe2\x84\xaa.txt"},
      {"angstrom sign", build_tar({file("\xc3\xa5"), file("\xe2\x84\xab")}),
       kCollision + "\xe2\x84\xab"},
      {"dotless i", build_tar({file("FILE"), file("f\xc4\xb1le")}), kCollision + "f\xc4\xb1le"},
      {"superscript com", build_tar({file("ok"), file("COM\xc2\xb9.txt")}),
       kReserved + "COM\xc2\xb9.txt"},
      {"console input", build_tar({file("CONIN$")}), kReserved + "CONIN$"},
      {"space before extension", build_tar({file("d/CON .txt")}), kReserved + "d/CON .txt"},
      {"sparse bomb", sparse_archive(temp.path(), std::uint64_t{1} << 43, "gnu"),
       kSparse + "sparse.bin"},
      {"pax sparse bomb", sparse_archive(temp.path(), std::uint64_t{1} << 43, "pax"),
       kSparse + "sparse.bin"},
      // Numeric header fields that are not numbers, which the reader would otherwise take
      // as zero or as their leading digits.
      {"mtime of words", second_with(kMtimeField, std::string("hello world\0", 12)), kFormat},
      {"mode of letters", second_with(kModeField, std::string("rwxrwx\0\0", 8)), kFormat},
      {"size of letters", second_with(kSizeField, std::string("zzzzzzzzzzz\0", 12)), kFormat},
      {"uid with a digit beyond octal", second_with(kUidField, std::string("0000018\0", 8)),
       kFormat},
      {"gid ended by a letter", second_with(kGidField, std::string("000001x\0", 8)), kFormat},
      {"long-name record with a bad mtime",
       long_name_with(kMtimeField, std::string("yesterday\0\0\0", 12)), kFormat},
      {"pax mtime of words", pax_with("mtime", "hello"), kFormat},
      {"pax size of letters", pax_with("size", "zz"), kFormat},
      {"wrong checksum",
       [] {
         std::string archive = two_files();
         archive.replace(kSecondHeader + kChecksumField, 8, std::string("000001\0 ", 8));
         return archive;
       }(),
       kFormat},
  };
  expect_refused_with_nothing_left(cases, temp, output, "hostile");
}

// Archives that the header checks and the archive reader would read differently: data
// outside the recorded size, a map past the piece limit, a header chain longer than the
// reader takes, a pax record hidden after a NUL, a hard link with an empty target.
// Each is refused with the format sentence, by decrypt and verify alike, leaving nothing.
TEST(HostileContainers, ReadingsThatDifferAreRefused) {
  using namespace tar_detail;
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  const std::string end(1024, '\0');
  const auto octal12 = [](std::uint64_t value) {
    std::string field(12, '\0');
    put_octal(field.data(), 12, value);
    return field;
  };
  const auto gnu_sparse = [&](char type, std::uint64_t real_size, std::uint64_t offset) {
    std::string block = header("sparse.bin", type, 4, 0644, 1700000000, "", TarHeader::kGnu);
    block.replace(386, 12, octal12(offset));
    block.replace(398, 12, octal12(4));
    block.replace(483, 12, octal12(real_size));
    set_checksum(block.data());
    return block + padded("data") + end;
  };
  const auto pax = [](const std::string& records) {
    return header("PaxHeaders/x", 'x', records.size(), 0644, 0, "", TarHeader::kPax) +
           padded(records);
  };
  const auto ustar = [](const std::string& name, const std::string& data) {
    return header(name, '0', data.size(), 0644, 1700000000, "", TarHeader::kPax) + padded(data);
  };
  std::string chain;
  for (int label = 0; label < 33; ++label) {
    chain += header("label", 'V', 0, 0644, 0, "", TarHeader::kGnu);
  }
  const std::string many_pieces =
      pax(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
          pax_record("GNU.sparse.realsize", "100")) +
      ustar("sparse.bin", padded("100000\n")) + end;
  const std::vector<HostileCase> cases = {
      {"old GNU map past the real size", gnu_sparse('S', 1000, std::uint64_t{1} << 32), kFormat},
      {"sparse fields on a plain file", gnu_sparse('0', 4, 4096), kFormat},
      {"pax 1.0 map past the piece limit", many_pieces, kFormat},
      {"more extension headers than the reader takes", chain + ustar("a.txt", "x") + end, kFormat},
      {"pax path hidden after a NUL",
       pax(pax_record("comment", "x") + std::string(1, '\0') + pax_record("path", "b.txt")) +
           ustar("a.txt", "x") + end,
       kFormat},
      {"hard link with an empty target",
       ustar("a.txt", "x") + header("hard", '1', 0, 0644, 0, "", TarHeader::kGnu) + end,
       "Archive entry type is not supported: hard"},
  };
  expect_refused_with_nothing_left(cases, temp, output, "differ");
}

// Names that differ by one letter against several (ß and ss, ligatures and the letters they
// join) are different names on NTFS as on a case-sensitive disk: all of them restore, side
// by side, and verify.
TEST(HostileContainers, OneLetterAgainstSeveralRestoresBoth) {
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"gro\xc3\x9f.txt", "gross.txt"},       // ß and ss
      {"\xef\xac\x81le", "file"},             // ﬁ and fi
      {"o\xef\xac\x80", "off"},               // ﬀ and ff
      {"\xd6\x87", "\xd5\xa5\xd6\x82"},        // և and եւ
  };
  std::vector<TarEntry> entries;
  for (const auto& [one, several] : pairs) {
    entries.push_back(file(one, "one " + one));
    entries.push_back(file(several, "several " + several));
  }
  const fs::path container = seal_with_age(build_tar(entries), temp.path(), "letters");
  Outcome restored = decrypt_with_cmd(container, output, temp / "home");
  ASSERT_TRUE(restored.ok) << restored.text;
  std::set<std::string> expected;
  for (const auto& [one, several] : pairs) {
    SCOPED_TRACE(one);
    EXPECT_EQ(read_file(fs::path(restored.text) / one), "one " + one);
    EXPECT_EQ(read_file(fs::path(restored.text) / several), "several " + several);
    expected.insert(one);
    expected.insert(several);
  }
  EXPECT_EQ(names_in(restored.text), expected);
  Outcome verified = verify_with_cmd(container, temp / "home");
  EXPECT_TRUE(verified.ok) << verified.text;
}

struct WrittenOtherwise {
  std::string label;
  std::string archive;
  std::string name;     // the file to look at
  std::string content;  // what it must hold; its time is always 1700000000
};

// Numbers as other writers write them: led by blanks, ended by a NUL or by the end of the
// field, in base 256, or left empty. Each restores with the values it holds, and verifies.
TEST(HostileContainers, NumbersWrittenOtherwiseStillRestore) {
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  const std::string base256_four("\x80\0\0\0\0\0\0\0\0\0\0\x04", 12);
  const std::string base256_stamp("\x80\0\0\0\0\0\0\0\x65\x53\xf1\0", 12);
  const std::vector<WrittenOtherwise> cases = {
      {"blank-led mode, unterminated mtime",
       patch_header(second_with(kModeField, "   0644 "), kSecondHeader, kMtimeField,
                    " 14524770400"),
       "second.txt", "data"},
      {"NUL-ended short fields",
       patch_header(second_with(kModeField, std::string("644\0\0\0\0\0", 8)), kSecondHeader,
                    kSizeField, std::string("4\0\0\0\0\0\0\0\0\0\0\0", 12)),
       "second.txt", "data"},
      {"base-256 size and mtime",
       patch_header(second_with(kSizeField, base256_four), kSecondHeader, kMtimeField,
                    base256_stamp),
       "second.txt", "data"},
      {"empty uid and gid",
       patch_header(second_with(kUidField, std::string(8, '\0')), kSecondHeader, kGidField,
                    std::string(8, '\0')),
       "second.txt", "data"},
      {"blank uid and gid",
       patch_header(second_with(kUidField, std::string(8, ' ')), kSecondHeader, kGidField,
                    std::string(8, ' ')),
       "second.txt", "data"},
      {"pax mtime with a fraction", pax_with("mtime", "1700000000.25"), "paxed.txt", "x"},
  };
  for (const WrittenOtherwise& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path container = seal_with_age(c.archive, temp.path(), "other");
    Outcome outcome = decrypt_with_cmd(container, output, temp / "home");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    const fs::path restored = fs::path(outcome.text) / c.name;
    EXPECT_EQ(read_file(restored), c.content);
    struct stat info {};
    ASSERT_EQ(::stat(restored.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1700000000);
    fs::remove_all(outcome.text);
    Outcome verified = verify_with_cmd(container, temp / "home");
    EXPECT_TRUE(verified.ok) << verified.text;
  }
}

// The file at the end of a chain of folders, opened one level at a time (the path is far
// longer than any path the system takes whole).
std::string read_at_depth(const fs::path& top, const std::string& folder, std::size_t depth,
                          const std::string& name) {
  UniqueFd current(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
  for (std::size_t i = 0; i < depth && current; ++i) {
    current.reset(::openat(current.get(), folder.c_str(), O_RDONLY | O_DIRECTORY));
  }
  if (!current) return "(missing folder)";
  UniqueFd leaf(::openat(current.get(), name.c_str(), O_RDONLY));
  if (!leaf) return "(missing file)";
  char buffer[64];
  ssize_t got = ::read(leaf.get(), buffer, sizeof buffer);
  return got < 0 ? "(unreadable)" : std::string(buffer, static_cast<std::size_t>(got));
}

// A chain of 100,000 folders, far deeper than both the path length limit and the
// descriptor limit, with a process that may hold 256 descriptors and a 256 KiB stack:
// it restores, is moved into place and reported; with a refused entry after it, it fails
// with that entry's sentence and leaves nothing.
TEST(HostileContainers, DeepChainUnderLowLimits) {
  constexpr std::size_t kDepth = 100'000;
  std::string chain;
  for (std::size_t i = 0; i < kDepth; ++i) chain += "d/";
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  // On a disk, creating and removing 100,000 folders waits mostly for the journal; a
  // memory file system (when the test may mount one) keeps the test quick.
  const bool in_memory = ::mount("tmpfs", output.c_str(), "tmpfs", 0, "size=1g") == 0;
  struct Unmount {
    fs::path path;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{output, in_memory};
  const std::vector<std::string> limits = {"prlimit", "--nofile=256", "--stack=262144"};

  const fs::path deep =
      seal_with_age(build_tar({file(chain + "leaf.txt", "at the bottom")}), temp.path(), "deep");
  Outcome restored = decrypt_with_cmd(deep, output, temp / "home", limits);
  ASSERT_TRUE(restored.ok) << restored.text;
  EXPECT_EQ(read_at_depth(restored.text, "d", kDepth, "leaf.txt"), "at the bottom");
  EXPECT_EQ(names_in(output).size(), 1u);
  Status removed = decrypt::remove_tree(restored.text);
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_TRUE(names_in(output).empty());

  const fs::path refused =
      seal_with_age(build_tar({file(chain + "leaf.txt"), file("d/" + chain.substr(0, 20) + "NUL")}),
                    temp.path(), "refused");
  Outcome failed = decrypt_with_cmd(refused, output, temp / "home", limits);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, kReserved + "d/" + chain.substr(0, 20) + "NUL");
  EXPECT_TRUE(names_in(output).empty());
}

// A small file system of its own (mounted when the test runs as root): an ordinary sparse
// file restores with its holes, one longer than the free space is refused.
TEST(HostileContainers, SparseEntriesOnASmallFileSystem) {
  TempDir temp;
  const fs::path small = temp / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  const fs::path fits =
      seal_with_age(sparse_archive(temp.path(), 6 << 20, "gnu"), temp.path(), "fits");
  Outcome restored = decrypt_with_cmd(fits, small, temp / "home");
  ASSERT_TRUE(restored.ok) << restored.text;
  struct stat info {};
  ASSERT_EQ(::stat((fs::path(restored.text) / "sparse.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 6 << 20);
  EXPECT_LT(info.st_blocks * 512, 1 << 20);  // the holes stayed holes
  fs::remove_all(restored.text);

  const fs::path bomb =
      seal_with_age(sparse_archive(temp.path(), 64 << 20, "pax"), temp.path(), "bomb");
  Outcome refused = decrypt_with_cmd(bomb, small, temp / "home");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kSparse + "sparse.bin");
  EXPECT_TRUE(names_in(small).empty());
}

// A file system that answers EINVAL to the no-replace rename (as NFS and many user-space
// file systems do), imitated by injecting that error: the restore still ends in place.
TEST(HostileContainers, RenameWithoutNoReplaceSupport) {
  if (run_process({"strace", "-V"}).exit_code != 0) GTEST_SKIP() << "strace is not installed";
  TempDir temp;
  const fs::path output = temp / "out";
  fs::create_directories(output);
  const fs::path container =
      seal_with_age(build_tar({file("a/b.txt", "content")}), temp.path(), "plain");
  Outcome restored = decrypt_with_cmd(
      container, output, temp / "home",
      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL"});
  ASSERT_TRUE(restored.ok) << restored.text;
  EXPECT_EQ(read_file(fs::path(restored.text) / "a/b.txt"), "content");
  EXPECT_EQ(names_in(output), std::set<std::string>{fs::path(restored.text).filename()});
}

}  // namespace
}  // namespace lockmere::test
