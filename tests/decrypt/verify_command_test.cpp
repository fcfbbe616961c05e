// Whole verifications through lockmere-cmd: what a verify reports for good containers,
// that it fails exactly where and as a restore of the same container fails, and that it
// leaves the folder holding the container exactly as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmd_fixture.hpp"
#include "platform/folder_at.hpp"
#include "platform/utf8_path.hpp"
#include "support/item_attributes.hpp"
#include "support/tree_snapshot.hpp"
#include "tar_fixture.hpp"

namespace lockmere::test {
namespace {

// Everything about a folder that writing, creating or touching anything in it would change.
struct ItemState {
  // Stays empty for folders and for anything else that is not a regular file, so those items are
  // compared by their stamp alone.
  std::string content;
  ItemStamp stamp;
  // Comparing two snapshots compares the map keys as well, so an added, removed or renamed item
  // shows up just like a changed one.
  bool operator==(const ItemState&) const = default;
};

// Takes a snapshot of `root` and everything below it. Keys are relative to the parent of `root`,
// so the root folder has an entry under its own name and a change to its own stamp is noticed too.
// The status is read without following links, so a link is recorded as itself, with no content.
std::map<std::string, ItemState> exact_state(const fs::path& root) {
  std::map<std::string, ItemState> items;
  auto add = [&](const fs::path& path) {
    const bool file = fs::is_regular_file(fs::symlink_status(path));
    items[utf8_text(fs::relative(path, root.parent_path()))] = {file ? read_file(path) : "",
                                                                stamp_of(path)};
  };
  add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  return items;
}

// Runs one verify and waits for its outcome. The only path handed over is the container's; there
// is no destination, unlike the call to decrypt_file further down.
CmdOutcome verify_file(const fs::path& input, const fs::path& home,
                       const std::string& password = kPassword) {
  return run_cmd("verify_file", {{"inputPath", platform::utf8_of(input)}, {"password", password}},
                 home);
}

using VerifyCommand = CmdTest;

TEST_F(VerifyCommand, OurContainerIsCountedListedAndLeftUntouched) {
  const fs::path tree = temp / "Tree";
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "sub/deeper");
  write_file(tree / "sub/deeper/note.txt", "note");
  write_file(tree / platform::path_from_utf8("caf\xc3\xa9.txt"), "composed");
  // The 5 bytes past 1 MiB keep the size off a multiple of 512, so the archive must pad this file.
  // The sizes expected below leave that padding out.
  write_file(tree / "big.bin", std::string(1024 * 1024 + 5, 'b'));
  write_file(tree / "readonly.txt", "ro");
  // Gives the file a known time and the read-only mark, which the full entry comparison below
  // expects back as 1500000000 and true.
  set_times(tree / "readonly.txt", 1500000000);
  make_read_only(tree / "readonly.txt");
  const fs::path container = encrypt_with_cmd(tree);
  // A failed assertion inside a helper ends only the helper, so this stops the test before it goes
  // on with a container that was not made properly.
  ASSERT_FALSE(HasFailure());

  // Taken once the container exists. It is compared after the first verify and again at the end,
  // which also covers the second run made for the raw text.
  const auto before = exact_state(work);
  CmdOutcome verified = verify_file(container, home);
  ASSERT_TRUE(verified.ok) << verified.text;
  EXPECT_EQ(exact_state(work), before);

  const json& report = verified.value;
  // nlohmann::json sorts its members; the printed order is checked on the raw text below.
  EXPECT_EQ(report["fileCount"], 4);
  EXPECT_EQ(report["folderCount"], 4);  // Tree, Tree/empty, Tree/sub, Tree/sub/deeper
  // note.txt, the accented file, big.bin and readonly.txt, in that order: 1,048,595 bytes of file
  // content. Folders add nothing.
  EXPECT_EQ(report["totalBytes"], 4 + 8 + 1024 * 1024 + 5 + 2);
  EXPECT_EQ(report["truncated"], false);
  // Four files and four folders. The exact count matters because the map built next would silently
  // merge two entries with the same path.
  ASSERT_EQ(report["entries"].size(), 8u);
  // Looking entries up by path keeps the test independent of the order in which the tree was
  // archived.
  std::map<std::string, json> by_path;
  for (const json& entry : report["entries"]) by_path[entry["path"]] = entry;
  ASSERT_TRUE(by_path.contains("Tree/readonly.txt"));
  // Compares the whole object, so a member that is added, missing or renamed in the report fails
  // here, not just a wrong value.
  EXPECT_EQ(by_path["Tree/readonly.txt"], json({{"path", "Tree/readonly.txt"},
                                                {"size", 2},
                                                {"kind", "file"},
                                                {"readOnly", true},
                                                {"modified", 1500000000}}));
  EXPECT_EQ(by_path["Tree/big.bin"]["size"], 1024 * 1024 + 5);
  EXPECT_EQ(by_path["Tree/big.bin"]["readOnly"], false);
  EXPECT_EQ(by_path["Tree/sub"]["kind"], "folder");
  EXPECT_EQ(by_path["Tree/sub"]["size"], 0);

  // The parsed report has lost its member order, so the same verify is run again and its output is
  // searched as plain text.
  ProcessResult raw = run_lockmere_cmd(
      "verify_file",
      json({{"inputPath", platform::utf8_of(container)}, {"password", kPassword}}).dump(), home);
  const std::string& out = raw.out;
  // Each find gives the first place a name occurs. The first four lines chain the report's own
  // members in order, and the next four do the same for the members of an entry.
  EXPECT_LT(out.find("\"fileCount\""), out.find("\"folderCount\""));
  EXPECT_LT(out.find("\"folderCount\""), out.find("\"totalBytes\""));
  EXPECT_LT(out.find("\"totalBytes\""), out.find("\"entries\""));
  EXPECT_LT(out.find("\"entries\""), out.find("\"truncated\""));
  EXPECT_LT(out.find("\"path\""), out.find("\"size\""));
  EXPECT_LT(out.find("\"size\""), out.find("\"kind\""));
  EXPECT_LT(out.find("\"kind\""), out.find("\"readOnly\""));
  EXPECT_LT(out.find("\"readOnly\""), out.find("\"modified\""));

  const std::string log = user_log();
  EXPECT_NE(log.find("Verified " + platform::utf8_of(container) + " ("), std::string::npos) << log;
  // The 1,048,595 bytes read as 1.0 MB. The duration that follows differs from run to run, so the
  // text is matched only up to "took".
  EXPECT_NE(log.find("): 4 files in 4 folders, 1.0 MB, took "), std::string::npos) << log;
  // With at least two events, the first and the last looked at below are different ones.
  ASSERT_GE(verified.events.size(), 2u);
  EXPECT_EQ(verified.events.front()["operation"], "Verifying");
  // Progress is measured in bytes of the encrypted container, not in the restored bytes that
  // totalBytes counts.
  EXPECT_EQ(verified.events.back()["processed_bytes"], fs::file_size(container));
  EXPECT_EQ(exact_state(work), before);
}

// The limit applies to the list only: the counts still cover the whole archive, and `truncated`
// tells that entries were left out.
TEST_F(VerifyCommand, ListingStopsAtOneThousandEntries) {
  std::vector<TarEntry> entries;
  // Names run from f0 to f1002 with one byte each, so the number of files and the total size are
  // both 1003.
  for (int i = 0; i < 1003; ++i) entries.push_back({.path = "f" + std::to_string(i), .data = "x"});
  const fs::path container = work / "many.lmsecure";
  seal_container(build_tar(entries), container);
  CmdOutcome verified = verify_file(container, home);
  ASSERT_TRUE(verified.ok) << verified.text;
  EXPECT_EQ(verified.value["fileCount"], 1003);
  EXPECT_EQ(verified.value["totalBytes"], 1003);
  EXPECT_EQ(verified.value["truncated"], true);
  ASSERT_EQ(verified.value["entries"].size(), 1000u);
  // Index 999 holding f999 shows that the list keeps the first thousand entries in archive order.
  EXPECT_EQ(verified.value["entries"][999]["path"], "f999");

  // The boundary case: exactly 1000 entries fill the list without leaving any out, so `truncated`
  // must stay false.
  entries.resize(1000);
  seal_container(build_tar(entries), container);
  CmdOutcome exactly = verify_file(container, home);
  ASSERT_TRUE(exactly.ok) << exactly.text;
  EXPECT_EQ(exactly.value["truncated"], false);
  EXPECT_EQ(exactly.value["entries"].size(), 1000u);
}

TEST_F(VerifyCommand, EmptyArchiveVerifiesAsEmpty) {
  const fs::path container = work / "empty-archive.lmsecure";
  // Two 512-byte blocks of zeros are the tar end marker, the same bytes build_tar gives for no
  // entries. A container with nothing in it is therefore valid, not an error.
  seal_container(std::string(1024, '\0'), container);
  CmdOutcome verified = verify_file(container, home);
  ASSERT_TRUE(verified.ok) << verified.text;
  EXPECT_EQ(verified.value, json::parse(R"({"fileCount":0,"folderCount":0,"totalBytes":0,
                                              "entries":[],"truncated":false})"));
}

// Every container a restore refuses is refused by a verify with the same sentence, and
// the verify leaves the folder exactly as it found it.
TEST_F(VerifyCommand, FailsWhereTheRestoreFailsWithItsSentence) {
  // The name is also the file name of the container in `work`, so it must be unique and usable as
  // a file name on each platform.
  struct Case {
    std::string name;
    std::string container;  // empty: the file is written as `raw` instead
    std::string password = kPassword;
    std::string shown;
  };
  // One header block, 300,000 bytes padded to 300,032, and 1,024 bytes of end blocks make 301,568
  // bytes, enough for several payload chunks. The damaged and truncated cases below both start
  // from it.
  const std::string damaged_plain = build_tar({{.path = "big", .data = std::string(300000, 'z')}});
  // Some rows depend on how the archive is laid out. The 256-character name exceeds the 100-byte
  // header field, so build_tar adds a long-name record. The reserved name comes after a good
  // entry, so the refusal happens partway through. "short-data" keeps 1,536 bytes: the header and
  // 1,024 of the 2,000 data bytes it promises.
  std::vector<Case> cases = {
      {"wrong-password", build_tar({{.path = "ok.txt", .data = "ok"}}), "not the password",
       "Wrong password or the encrypted file is damaged."},
      {"portable", build_tar({{.path = "../x", .data = "1"}}), kPassword,
       "Archive entry uses a non-portable path component: ../x"},
      {"absolute", build_tar({{.path = "/etc/passwd", .data = "1"}}), kPassword,
       "Archive entry uses a non-portable path component: /etc/passwd"},
      {"too-long", build_tar({{.path = std::string(256, 'n'), .data = "1"}}), kPassword,
       "Archive entry name is too long to restore safely on every platform: " +
           std::string(256, 'n')},
      {"trailing-dot", build_tar({{.path = "report.", .data = "1"}}), kPassword,
       "Archive entry name ends with a space or dot, which is not portable to Windows: report."},
      {"character", build_tar({{.path = "what?.txt", .data = "1"}}), kPassword,
       "Archive entry name contains characters that are not allowed on Windows: what?.txt"},
      {"reserved", build_tar({{.path = "first.txt", .data = "1"}, {.path = "dir/CON.txt"}}),
       kPassword,
       "Archive entry uses a Windows reserved name and may not restore safely: dir/CON.txt"},
      {"dot-start", build_tar({{.path = "./", .type = '5'}}), kPassword,
       "Archive entry uses a non-portable path component: ./"},
      {"case-collision",
       build_tar({{.path = "docs/readme.txt", .data = "1"}, {.path = "Docs/README.TXT"}}),
       kPassword,
       "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
       "filesystems: Docs/README.TXT"},
      {"unicode-collision", build_tar({{.path = "caf\xc3\xa9.txt"}, {.path = "cafe\xcc\x81.txt"}}),
       kPassword,
       "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
       "filesystems: cafe\xcc\x81.txt"},
      {"symlink", build_tar({{.path = "link", .type = '2', .link = "target"}}), kPassword,
       "Archive entry type is not supported: link"},
      {"hardlink", build_tar({{.path = "a", .data = "1"}, {.path = "b", .type = '1', .link = "a"}}),
       kPassword, "Archive entry type is not supported: b"},
      {"device", build_tar({{.path = "tty", .type = '3'}}), kPassword,
       "Archive entry type is not supported: tty"},
      {"fifo", build_tar({{.path = "pipe", .type = '6'}}), kPassword,
       "Archive entry type is not supported: pipe"},
      {"file-as-parent", build_tar({{.path = "a", .data = "1"}, {.path = "a/b", .data = "2"}}),
       kPassword, "Could not restore a/b: " + platform::not_a_folder_text()},
      {"file-over-folder", build_tar({{.path = "a/b", .data = "1"}, {.path = "a", .data = "2"}}),
       kPassword,
       "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
       "filesystems: a"},
      {"not-an-archive", std::string(3000, 'q'), kPassword,
       "The file decrypted, but its contents were not in the expected Lockmere archive format."},
      {"short-data", build_tar({{.path = "f", .data = std::string(2000, 'd')}}).substr(0, 1536),
       kPassword,
       "The file decrypted, but its contents were not in the expected Lockmere archive format."},
  };
  // Seals the rows listed so far. This has to come before the cases added below, which have no
  // archive text here: sealing them as well would overwrite their specially prepared files.
  for (Case& c : cases) {
    const fs::path container = work / (c.name + ".lmsecure");
    seal_container(c.container, container);
  }
  {  // a payload chunk damaged after a valid header
    const fs::path container = work / "damaged.lmsecure";
    seal_container(damaged_plain, container);
    std::string bytes = read_file(container);
    // Flipping one bit always changes the byte. At 70,000 bytes from the end it lies further back
    // than one full 64 KiB chunk with its 16-byte tag, so a chunk before the last is hit and the
    // header stays whole.
    bytes[bytes.size() - 70000] ^= 0x40;
    write_file(container, bytes);
    cases.push_back({"damaged", "", kPassword,
                     "The file decrypted, but its contents were not in the expected Lockmere "
                     "archive format."});
  }
  {  // cut off in the middle of the payload
    const fs::path container = work / "truncated.lmsecure";
    seal_container(damaged_plain, container);
    // Half of more than 300,000 bytes still holds the header and some complete chunks, so the
    // password is accepted and the failure comes from the payload.
    fs::resize_file(container, fs::file_size(container) / 2);
    cases.push_back({"truncated", "", kPassword,
                     "The file decrypted, but its contents were not in the expected Lockmere "
                     "archive format."});
  }
  write_file(work / "empty.lmsecure", "");
  cases.push_back({"empty", "", kPassword, "This file is empty and cannot be decrypted."});
  write_file(work / "text.lmsecure", "just some notes\n");
  cases.push_back({"text", "", kPassword, "This does not look like a valid Lockmere file."});
  // No file is written for this case; the path simply does not exist.
  cases.push_back({"missing", "", kPassword, "Encrypted file does not exist."});

  const fs::path restores = temp / "restores";
  fs::create_directories(restores);
  // Taken after the last container is written, since a file added later would make each comparison
  // in the loop fail.
  const auto before = exact_state(work);
  for (const Case& c : cases) {
    const fs::path container = work / (c.name + ".lmsecure");
    CmdOutcome verified = verify_file(container, home, c.password);
    EXPECT_FALSE(verified.ok) << c.name;
    EXPECT_EQ(verified.text, c.shown) << c.name;
    // Checked before the restore runs, so a difference in this case's first comparison with the
    // folder comes from the verify.
    EXPECT_EQ(exact_state(work), before) << c.name;
    CmdOutcome restored = decrypt_file(container, platform::utf8_of(restores), home, c.password);
    EXPECT_FALSE(restored.ok) << c.name;
    // Together with the check against `shown`, this ties both commands to the same full sentence.
    // The checks do not stop the loop, so one run reports each case that differs.
    EXPECT_EQ(restored.text, verified.text) << c.name;
  }
  // No refused restore may leave anything behind, not even the good entries that came before the
  // bad one.
  EXPECT_TRUE(names_in(restores).empty());
  // Failures are recorded for support, as a restore's are.
  const std::string diagnostics = [&] {
    // Finds the log by name anywhere under the home folder, so the test does not fix its location.
    // Without a log the text is empty and the check below fails.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (entry.path().filename() == "lockmere-diagnostics.log") return read_file(entry.path());
    }
    return std::string();
  }();
  EXPECT_NE(diagnostics.find("verification"), std::string::npos);
}

// A restore stops reading at the archive's end marker; a verify authenticates every chunk,
// so it also finds a container cut off after the archive proper.
TEST_F(VerifyCommand, FindsACutOffEndThatTheRestoreDoesNotRead) {
  // Two full chunks of archive, then zero padding in later chunks the restore never needs.
  std::string plain = build_tar({{.path = "a.bin", .data = std::string(100000, 'a')}});
  plain.resize(plain.size() + 4 * age::kChunkSize, '\0');
  // The padded text is exactly 40 chunks long, while the archive proper takes 101,888 bytes (512 +
  // 100,352 + 1,024) and so ends within the second chunk.
  plain.resize(40 * age::kChunkSize, '\0');
  const fs::path container = work / "cut.lmsecure";
  seal_container(plain, container);
  // Removes one whole encrypted chunk, its data and 16-byte tag, so the cut falls on a chunk
  // boundary. Each remaining chunk is still intact; what gives the cut away is that the last one
  // left is not marked as final, as age requires.
  fs::resize_file(container, fs::file_size(container) - age::kChunkSize - 16);

  CmdOutcome verified = verify_file(container, home);
  EXPECT_FALSE(verified.ok);
  EXPECT_EQ(verified.text,
            "The file decrypted, but its contents were not in the expected Lockmere archive "
            "format.");
}

}  // namespace
}  // namespace lockmere::test
