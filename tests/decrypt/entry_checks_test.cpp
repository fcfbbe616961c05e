// Entry checks as the restore applies them: each case is a small archive restored into a
// fresh folder, with the message it must end with (or success) and what must be on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

// One archive and how its restore must end. message leaves out the stage prefix, which the test
// adds. written names files that must exist afterwards even when the restore fails, namely entries
// that came before the refused one.
struct EntryCase {
  const char* label;
  std::vector<TarEntry> entries;
  std::string message;  // empty: the restore succeeds
  std::vector<std::string> written = {};
};

// A one-byte file, for cases where only the name matters.
TarEntry file(std::string path) {
  return {.path = std::move(path), .data = "x"};
}
TarEntry folder(std::string path) {
  return {.path = std::move(path), .type = '5', .mode = 0755};
}

// These texts are followed by the entry's path exactly as the archive spells it, not in its folded
// or normalised form.
const std::string kNonPortable = "Archive entry uses a non-portable path component: ";
const std::string kReserved =
    "Archive entry uses a Windows reserved name and may not restore safely: ";
const std::string kTrailing =
    "Archive entry name ends with a space or dot, which is not portable to Windows: ";
const std::string kCharacters =
    "Archive entry name contains characters that are not allowed on Windows: ";
const std::string kTooLong = "Archive entry name is too long to restore safely on every platform: ";
const std::string kCollision =
    "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
    "filesystems: ";
const std::string kUnsupported = "Archive entry type is not supported: ";

// A reserved name is judged without regard to case, on the part before the first dot and with the
// spaces before that dot dropped: "Lpt2   .tar.gz" is judged as Lpt2 and refused. The whole part
// has to match, so console.log passes, and so does COM followed by two superscript digits.
std::vector<EntryCase> cases() {
  // Both spell the same visible name: é as one code point, and as e followed by a combining
  // accent. They are different bytes but collide once normalised.
  const std::string composed = "caf\xc3\xa9.txt";
  const std::string decomposed = "cafe\xcc\x81.txt";
  // The order of checks shows in the messages: C:/x is refused as non-portable, although its colon
  // alone would earn the message about characters. A dot or an empty part inside a path is
  // dropped, so a/./b lands at a/b, but a leading ./ is refused. Files collide when their whole
  // paths match after folding and normalising, while folders that match are shared, which lets A/x
  // and a/y both restore.
  return {
      {"reserved names", {file("con.txt")}, kReserved + "con.txt"},
      {"reserved bare", {file("ok"), file("dir/CON")}, kReserved + "dir/CON", {"ok"}},
      {"reserved double extension", {file("Nul.tar.gz")}, kReserved + "Nul.tar.gz"},
      {"reserved com1", {file("com1.log")}, kReserved + "com1.log"},
      {"reserved lpt9", {file("LPT9")}, kReserved + "LPT9"},
      {"reserved superscript com", {file("COM\xc2\xb9")}, kReserved + "COM\xc2\xb9"},
      {"reserved superscript lpt", {file("lpt\xc2\xb3.txt")}, kReserved + "lpt\xc2\xb3.txt"},
      {"reserved conin", {file("CONIN$")}, kReserved + "CONIN$"},
      {"reserved conout", {file("conout$.log")}, kReserved + "conout$.log"},
      {"reserved with spaces before extension", {file("CON .txt")}, kReserved + "CON .txt"},
      {"reserved with spaces before extension lpt",
       {file("Lpt2   .tar.gz")},
       kReserved + "Lpt2   .tar.gz"},
      {"superscript look-alikes pass",
       {file("COM\xc2\xb9\xc2\xb2"), file("LPT\xe2\x81\xb4"), file("CONIN"), file(" .con")},
       "",
       {"COM\xc2\xb9\xc2\xb2", "LPT\xe2\x81\xb4", "CONIN", " .con"}},
      {"look-alikes pass",
       {file("console.log"), file("aux_file"), file(".con"), file("COM0"), file("LPT0")},
       "",
       {"console.log", "aux_file", ".con", "COM0", "LPT0"}},
      {"trailing dot", {file("report.")}, kTrailing + "report."},
      {"trailing space", {file("report ")}, kTrailing + "report "},
      {"leading space and tab pass", {file(" lead"), file("a\tb")}, "", {" lead", "a\tb"}},
      {"colon", {file("a/b:c")}, kCharacters + "a/b:c"},
      {"question mark", {file("what?.txt")}, kCharacters + "what?.txt"},
      {"255 bytes pass", {file(std::string(255, 'n'))}, "", {std::string(255, 'n')}},
      {"256 bytes", {file(std::string(256, 'n'))}, kTooLong + std::string(256, 'n')},
      {"absolute", {file("/etc/passwd")}, kNonPortable + "/etc/passwd"},
      {"drive", {file("C:/x")}, kNonPortable + "C:/x"},
      {"backslash root", {file("\\x")}, kNonPortable + "\\x"},
      {"parent", {file("../x")}, kNonPortable + "../x"},
      {"inner parent", {file("a/../b")}, kNonPortable + "a/../b"},
      {"leading dot", {file("./x")}, kNonPortable + "./x"},
      {"inner dot and double slash pass", {file("a/./b"), file("c//d")}, "", {"a/b", "c/d"}},
      {"empty path", {folder("")}, "Archive entry path is empty."},
      {"case collision",
       {file("docs/readme.txt"), file("Docs/README.TXT")},
       kCollision + "Docs/README.TXT",
       {"docs/readme.txt"}},
      {"normalisation collision", {file(composed), file(decomposed)}, kCollision + decomposed},
      {"sigma collision",
       {file("\xce\xa3\xce\xa3"), file("\xcf\x83\xcf\x82")},  // ΣΣ and σς
       kCollision + "\xcf\x83\xcf\x82"},
      {"medial and final sigma collide",
       {file("\xcf\x83\xcf\x83"), file("\xcf\x83\xcf\x82")},
       kCollision + "\xcf\x83\xcf\x82"},
      {"long s folds to s", {file("s.txt"), file("\xc5\xbf.txt")}, kCollision + "\xc5\xbf.txt"},
      {"final sigma folds to sigma",
       {file("\xcf\x83"), file("\xcf\x82")},  // σ and ς
       kCollision + "\xcf\x82"},
      {"micro sign folds to mu",
       {file("\xce\xbc"), file("\xc2\xb5")},  // μ and µ
       kCollision + "\xc2\xb5"},
      {"Kelvin sign folds to k", {file("k"), file("\xe2\x84\xaa")}, kCollision + "\xe2\x84\xaa"},
      {"angstrom sign folds to a with ring",
       {file("\xc3\xa5"), file("\xe2\x84\xab")},  // å and Å
       kCollision + "\xe2\x84\xab"},
      // One letter never folds into several, so these pairs stay apart as they do on NTFS.
      {"sharp s, ligatures and their spelt-out letters all restore",
       {file("stra\xc3\x9f" "e"), file("strasse"), file("\xef\xac\x81"), file("fi"),
        file("\xef\xac\x80"), file("ff"), file("\xd6\x87"), file("\xd5\xa5\xd6\x82")},
       "",
       {"stra\xc3\x9f" "e", "strasse", "\xef\xac\x81", "fi", "\xef\xac\x80", "ff", "\xd6\x87",
        "\xd5\xa5\xd6\x82"}},
      {"dotless i meets I", {file("I"), file("\xc4\xb1")}, kCollision + "\xc4\xb1"},
      {"dotless i meets i in a folder",
       {file("f\xc4\xb1le/a"), file("FILE/a")},
       kCollision + "FILE/a"},
      {"iota subscript in either order",
       {file("\xce\xb1\xcd\x85\xcc\x81"), file("\xce\xb1\xcc\x81\xcd\x85")},
       kCollision + "\xce\xb1\xcc\x81\xcd\x85"},
      {"dotted capital I stays apart from i", {file("\xc4\xb0"), file("i")}, "", {"\xc4\xb0", "i"}},
      {"repeated path, any type", {folder("same"), file("same")}, kCollision + "same"},
      {"A/x and a/y do not collide", {file("A/x"), file("a/y")}, "", {"A/x", "a/y"}},
      {"symlink", {{.path = "link", .type = '2', .link = "harmless"}}, kUnsupported + "link"},
      {"hard link", {file("f"), {.path = "h", .type = '1', .link = "f"}}, kUnsupported + "h"},
      {"char device", {{.path = "dev", .type = '3'}}, kUnsupported + "dev"},
      {"block device", {{.path = "blk", .type = '4'}}, kUnsupported + "blk"},
      {"fifo", {{.path = "pipe", .type = '6'}}, kUnsupported + "pipe"},
      {"contiguous and unknown flags are files",
       {{.path = "c", .type = '7', .data = "1"}, {.path = "u", .type = 'Z', .data = "2"}},
       "",
       {"c", "u"}},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryCase. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const EntryCase& c, std::ostream* out) {
  *out << c.label;
}

// Empty because each case needs nothing but its parameter; the folders are made in the test body.
class EntryChecks : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryChecks, RestoreEndsAsExpected) {
  const EntryCase& c = GetParam();
  TempDir temp;
  // The destination sits one level down in a folder of its own, so an entry such as ../x that got
  // out would land in temp, where the last check looks.
  fs::create_directory(temp / "dest");
  Status restored = restore_bytes(build_tar(c.entries), temp / "dest");
#ifdef _WIN32
  // Windows refuses control characters in names, which the entry checks let through: the
  // restore then stops at that entry with the system's message, having replaced nothing.
  if (c.label == std::string_view("leading space and tab pass")) {
    ASSERT_FALSE(restored);
    // rfind with position 0 tests for a prefix only; the system's own words follow it and are left
    // open.
    EXPECT_EQ(
        restored.error().rfind("stage: restoring decrypted archive; Could not restore a\tb: ", 0),
        0u)
        << restored.error();
    EXPECT_TRUE(fs::is_regular_file(temp / "dest" / " lead"));
    // Return before the common checks, since the table expects success and a file named a\tb.
    return;
  }
#endif
  if (c.message.empty()) {
    EXPECT_TRUE(restored) << restored.error();
  } else {
    ASSERT_FALSE(restored);
    // The whole text is compared, so an entry refused for a reason other than the expected one
    // fails the test as well.
    EXPECT_EQ(restored.error(), "stage: restoring decrypted archive; " + c.message);
  }
  // Checked for failures too: in the docs case readme.txt must remain although the entry after it
  // is refused, since this restore works directly in dest and does not clean up.
  for (const std::string& path : c.written) {
    EXPECT_TRUE(fs::is_regular_file(temp / "dest" / platform::path_from_utf8(path))) << path;
  }
  // Nothing ever lands beside the destination.
  std::vector<std::string> outside;
  for (const auto& item : fs::directory_iterator(temp.path())) {
    if (item.path().filename() != "dest") outside.push_back(item.path().filename().string());
  }
  // front() is reached only when the check fails, and then the list has at least one name.
  EXPECT_TRUE(outside.empty()) << outside.front();
}

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique. "255 bytes pass" becomes 255_bytes_pass, so two labels that differ only in punctuation
// or spaces would clash.
INSTANTIATE_TEST_SUITE_P(Table, EntryChecks, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.label)) {
    // isalnum is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
});

}  // namespace
}  // namespace lockmere::test
