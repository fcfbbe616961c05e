// A container we write opens with the `age` command, and the archive inside reads the same
// with GNU tar and bsdtar: the same names, and after extraction the same sizes, modes,
// times and bytes as the selection had.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "encrypt/container_contents.hpp"
#include "encrypt/encrypt_pipeline.hpp"
#include "interop/age_pty.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The last two bytes are é in UTF-8, so both sides must derive the key from the same non-ASCII
// bytes.
constexpr const char* kPassword = "interop passphrase \xC3\xA9";

// What is compared for one path. The defaulted equality covers all five fields, so a new field
// joins the comparison without further code.
struct Seen {
  bool folder = false;
  std::uint64_t size = 0;
  unsigned mode = 0;
  std::int64_t mtime = 0;
  std::string content;
  bool operator==(const Seen&) const = default;
};

// Used by the test framework to print a mismatch. The content is left out to keep large files from
// flooding the output, so two values that differ just in their bytes print alike. Mode is octal,
// and std::dec must follow because std::oct stays set on the stream.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << (seen.folder ? "folder" : "file") << " size " << seen.size << " mode " << std::oct
             << seen.mode << std::dec << " mtime " << seen.mtime;
}

// Everything below `root` by relative name: kind, size, mode, last-write time and bytes.
std::map<std::string, Seen> snapshot(const fs::path& root) {
  std::map<std::string, Seen> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat attributes {};
    EXPECT_EQ(::lstat(it->path().c_str(), &attributes), 0);
    Seen item;
    item.folder = S_ISDIR(attributes.st_mode);
    // A folder's st_size depends on the file system, so it is recorded as 0 to keep the two sides
    // comparable.
    item.size = item.folder ? 0 : static_cast<std::uint64_t>(attributes.st_size);
    // Drops the file type bits and keeps permissions with setuid, setgid and sticky: 0100444
    // becomes 0444.
    item.mode = attributes.st_mode & 07777;
    item.mtime = attributes.st_mtim.tv_sec;
    if (!item.folder) item.content = read_file(it->path());
    seen[fs::relative(it->path(), root).string()] = item;
  }
  return seen;
}

// Sorting makes the comparison independent of entry order. Duplicates are kept, so a name listed
// twice still fails.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Sets access and modification time alike. A failed assertion returns from this helper but does
// not stop the calling test.
void set_mtime(const fs::path& path, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(TarInterop, ContainerOpensWithAgeAndListsAlikeWithGnuTarAndBsdtar) {
  TempDir dir;
  const fs::path top = dir / "selection" / "Projekt é";
  const std::string long_folder(120, 'L');
  fs::create_directories(top / "empty");
  fs::create_directories(top / "locked");
  fs::create_directories(top / long_folder);
  write_file(top / "data.bin", std::string(200000, '\x5a'));
  write_file(top / "empty.txt", "");
  write_file(top / "locked" / "ro.txt", "read only");
  write_file(top / long_folder / "deep.txt", "long path");
  write_file(top / "old.txt", "before 1970");
  set_mtime(top / "old.txt", -1000);
  ::chmod((top / "locked" / "ro.txt").c_str(), 0444);
  set_mtime(top / "data.bin", 1600000000);
  // Folder times are set after the contents are written, because creating an entry inside a folder
  // updates that folder's own time. The locked folder loses its write permission after ro.txt
  // exists for a similar reason: nothing could be added to it later by an ordinary user.
  set_mtime(top / long_folder, 1500000000);
  set_mtime(top / "empty", 1400000000);
  ::chmod((top / "locked").c_str(), 0555);
  set_mtime(top / "locked", 1300000000);
  set_mtime(top, 1200000000);

  test::RecordingApp app(dir / "data");
  auto container =
      encrypt_selection_with_work_factor(app, {top.string()}, SecretString(kPassword),
                                         (dir / "out.lmsecure").string(), [] { return 12; });
  ASSERT_TRUE(container) << container.error();

  // The age command asks for its passphrase on the terminal and not on standard input, hence the
  // pseudo-terminal.
  test::PtyCommand age;
  age.argv = {"age", "-d", "-o", (dir / "inner.tar").string(), *container};
  age.prompts = {{"Enter passphrase:", kPassword}};
  test::PtyResult opened = test::run_with_pty(age);
  ASSERT_EQ(opened.exit_code, 0) << opened.terminal;

  // Every entry name as each tool lists it.
  auto gnu_names = test::run_process({"tar", "-tf", (dir / "inner.tar").string()});
  auto bsd_names = test::run_process({"bsdtar", "-tf", (dir / "inner.tar").string()});
  ASSERT_EQ(gnu_names.exit_code, 0) << gnu_names.err;
  ASSERT_EQ(bsd_names.exit_code, 0) << bsd_names.err;
  // A tool can warn about a header and still exit with 0, so standard error has to be empty too.
  EXPECT_EQ(gnu_names.err, "");
  EXPECT_EQ(bsd_names.err, "");
  const std::string name = "Projekt é";
  // The names are matched as stored: the top folder ends in a slash, the folders below it do not.
  // The deep.txt path is 140 bytes, beyond the 100-byte name field of a tar header.
  std::vector<std::string> expected_names = {
      name + "/",          name + "/data.bin",       name + "/empty",
      name + "/empty.txt", name + "/locked",         name + "/locked/ro.txt",
      name + "/old.txt",   name + "/" + long_folder, name + "/" + long_folder + "/deep.txt"};
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(sorted_lines(gnu_names.out), expected_names);
  EXPECT_EQ(sorted_lines(bsd_names.out), expected_names);

  // Sizes, modes, times and bytes as each tool restores them.
  std::map<std::string, Seen> expected = snapshot(dir / "selection");
  expected[name + "/old.txt"].mtime = 0;  // times before 1970 are stored as 0
  for (const char* tool : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tool);
    const fs::path into = dir / (std::string("x-") + tool);
    fs::create_directory(into);
    // The -p option restores the stored modes without applying the umask, which could otherwise
    // clear bits and fail the mode comparison.
    auto extracted = test::run_process(
        {tool, "-x", "-p", "-f", (dir / "inner.tar").string(), "-C", into.string()});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    auto restored = snapshot(into);
    for (const auto& [path, seen] : expected) {
      SCOPED_TRACE(path);
      // Checked before the lookup below, since operator[] would insert an empty entry for a
      // missing path and distort the size check after the loop.
      ASSERT_TRUE(restored.contains(path));
      EXPECT_EQ(restored[path], seen);
    }
    // The loop proves that nothing is missing, and equal counts prove that nothing was added. The
    // locked folder then gets write permission back, as ro.txt cannot be deleted from a 0555
    // folder by an ordinary user.
    EXPECT_EQ(restored.size(), expected.size());
    ::chmod((into / name / "locked").c_str(), 0755);
  }
  ::chmod((top / "locked").c_str(), 0755);
}

}  // namespace
}  // namespace lockmere::encrypt
