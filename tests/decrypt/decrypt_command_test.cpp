// Whole decryptions through lockmere-cmd, in temporary folders: what the user gets on
// disk and on the page, for the successful road and for each way it can fail.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "cmd_fixture.hpp"
#include "platform/folder_at.hpp"
#include "platform/time_stamps.hpp"
#include "platform/utf8_path.hpp"
#include "support/item_attributes.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "support/wine.hpp"
#include "tar_fixture.hpp"
#ifdef _WIN32
#include "support/write_denied_folder.hpp"
#else
#include "support/immutable_folder.hpp"
#endif

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::path_from_utf8;
using platform::utf8_of;

// Top-level names only, as a set, because directory iteration has no fixed order and the tests
// compare listings taken before and after a run.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.insert(utf8_of(item.path().filename()));
  return names;
}

class DecryptCommand : public CmdTest {
 protected:
  // A tree with an empty folder, read-only items, Unicode names and a file over 1 MiB,
  // encrypted by the real encrypt command.
  fs::path encrypt_tree() {
    // The Greek name begins with a capital sigma and ends with a final one, and the é below is a
    // single composed letter, so a restore that changed case or normalisation would give other
    // names.
    const fs::path tree = work / "Tree";
    const fs::path greek =
        path_from_utf8("\xce\xa3\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82");
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / greek / "deep");
    fs::create_directories(tree / "locked");
    write_file(tree / path_from_utf8("caf\xc3\xa9.txt"), "composed");
    write_file(tree / path_from_utf8("\xe6\x97\xa5\xe6\x9c\xac.md"), "nihon");
    write_file(tree / greek / "deep/note", "n");
    // 1 MiB + 4097 bytes is one byte past a 4 KiB boundary, so the last block is a partial one.
    std::string big(1024 * 1024 + 4097, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
    write_file(tree / "big.bin", big);
    write_file(tree / "locked/inside.txt", "inside");
    write_file(tree / "readonly.txt", "ro");
    // Times are set after the contents, since writing would change them again, and the read-only
    // marks come last because they would block both steps. locked can be closed only once
    // inside.txt is in it.
    set_times(tree / "big.bin", 1600000000);
    set_times(tree / "readonly.txt", 1500000000);
    make_read_only(tree / "readonly.txt");
    make_read_only(tree / "locked");
    return encrypt_with_cmd(tree);
  }
};

TEST_F(DecryptCommand, RoundTripRestoresTheTree) {
  const fs::path container = encrypt_tree();
  const std::set<std::string> before = names_in(work);
  // A null output folder means the restore goes beside the container, here into work.
  CmdOutcome restored = decrypt_file(container, nullptr, home);
  ASSERT_TRUE(restored.ok) << restored.text;

  const fs::path folder = path_from_utf8(restored.text);
  EXPECT_EQ(folder.parent_path(), work);
  EXPECT_TRUE(folder.filename().string().starts_with("Tree_restored_")) << folder;
  std::set<std::string> after = names_in(work);
  EXPECT_EQ(after.size(), before.size() + 1);  // the restore folder and nothing else

  std::map<std::string, TreeItem> original = snapshot_tree(work / "Tree");
  std::map<std::string, TreeItem> copy = snapshot_tree(folder / "Tree");
  // Both snapshots get the same folder flags, so the comparison still covers the flags of files
  // but says nothing about those of folders. The check on locked below covers that.
  for (auto& [path, item] : original) {
    if (item.folder) item.writable = path != "locked";  // folders: only the read-only rule
  }
  for (auto& [path, item] : copy) {
    if (item.folder) item.writable = path != "locked";
  }
  EXPECT_EQ(copy, original);
  // Wine keeps no read-only attribute on folders.
  if (!running_under_wine()) EXPECT_TRUE(nobody_may_write(folder / "Tree/locked"));

  // The log line must end with the very path returned to the page, hence the line feed in the
  // search.
  EXPECT_NE(user_log().find(" -> " + restored.text + "\n"), std::string::npos) << user_log();
  EXPECT_NE(user_log().find("Decrypted input "), std::string::npos);
  ASSERT_GE(restored.events.size(), 2u);
  EXPECT_EQ(restored.events.front()["operation"], "Decrypting");
  EXPECT_EQ(restored.events.front()["processed_bytes"], 0);
  // Progress is counted in bytes of the container, not of the restored files, so the last event
  // must equal the container's size on disk.
  EXPECT_EQ(restored.events.back()["processed_bytes"], fs::file_size(container));
  EXPECT_EQ(restored.events.back()["percent"], 100.0);
  remove_tree_forcefully(folder);
}

// Three choices of destination for one container: a named folder, a blank one and none at all. The
// last runs against names that are already taken.
TEST_F(DecryptCommand, ChosenBlankAndCollidingFolders) {
  const fs::path container = work / "plain.lmsecure";
  seal_container(build_tar({{.path = "a.txt", .data = "A"}}), container);
  const fs::path chosen = temp / "chosen";
  fs::create_directories(chosen);

  CmdOutcome into_chosen = decrypt_file(container, utf8_of(chosen), home);
  ASSERT_TRUE(into_chosen.ok) << into_chosen.text;
  EXPECT_EQ(path_from_utf8(into_chosen.text).parent_path(), chosen);
  EXPECT_EQ(read_file(path_from_utf8(into_chosen.text) / "a.txt"), "A");

  // White space alone counts as no folder chosen, so the result lands beside the container just as
  // with null.
  CmdOutcome blank = decrypt_file(container, " \t ", home);
  ASSERT_TRUE(blank.ok) << blank.text;
  EXPECT_EQ(path_from_utf8(blank.text).parent_path(), work);

  // Occupy the names of the next seconds, with a stale partial folder beside each.
  const std::time_t now = std::time(nullptr);
  // The name carries the time of the restore, which the test cannot know beforehand, so it takes
  // 20 seconds' worth. The run has to choose its name within that span, or it would find a free
  // one and get no suffix.
  for (std::time_t t = now; t < now + 20; ++t) {
    const std::string name = "plain_restored_" + format_name_stamp(t);
    fs::create_directories(work / name);
    fs::create_directories(work / (name + "_1.partial/stale"));
  }
  CmdOutcome collided = decrypt_file(container, nullptr, home);
  ASSERT_TRUE(collided.ok) << collided.text;
  const std::string name = utf8_of(path_from_utf8(collided.text).filename());
  // The time stamp ends in hrs, and _1 is the first suffix tried once the plain name is taken.
  EXPECT_TRUE(name.ends_with("hrs_1")) << name;
  EXPECT_EQ(read_file(path_from_utf8(collided.text) / "a.txt"), "A");
  // The name chosen is the one whose .partial folder already existed. The restore must succeed in
  // spite of that folder and must neither reuse nor clear it.
  EXPECT_TRUE(fs::is_directory(work / (name + ".partial/stale")));  // untouched
}

struct Failure {
  const char* label;
  std::string shown;
};

// Each input fails at a different stage, from a missing file to a path the disk cannot hold. The
// page must show the exact text for that stage, and the work folder must look as it did before.
TEST_F(DecryptCommand, FailuresShowThePageTextAndLeaveNothing) {
  const fs::path good = work / "good.lmsecure";
  seal_container(build_tar({{.path = "ok.txt", .data = "ok"}}), good);

  const fs::path empty = work / "empty.lmsecure";
  write_file(empty, "");
  const fs::path text = work / "text.lmsecure";
  write_file(text, "just some notes\n");
  const fs::path armoured = work / "armoured.lmsecure";
  {
    // The vector file opens with its own description, ended by a blank line. Skipping two
    // characters past the first "\n\n" leaves just the armoured age text.
    std::string vector = read_file(fs::path(LOCKMERE_TESTDATA) / "age/armor_scrypt");
    write_file(armoured, vector.substr(vector.find("\n\n") + 2));
  }
  const fs::path damaged = work / "damaged.lmsecure";
  {
    // 300,000 bytes fill more than four of age's 64 KiB chunks, so a bit flipped 70,000 bytes from
    // the end lies behind chunks that still decrypt. The password has been accepted by then, which
    // is why the expected text is not the one about a wrong password.
    std::string plain = build_tar({{.path = "big", .data = std::string(300000, 'z')}});
    seal_container(plain, damaged);
    std::string bytes = read_file(damaged);
    bytes[bytes.size() - 70000] ^= 0x40;  // inside a later payload chunk
    write_file(damaged, bytes);
  }
  const fs::path refused = work / "refused.lmsecure";
  // first.txt is acceptable and comes before the refused entry, so the unchanged listing also
  // shows that a restore already under way leaves nothing behind.
  seal_container(build_tar({{.path = "first.txt", .data = "1"}, {.path = "dir/CON.txt"}}), refused);
  const fs::path unwritable = work / "unwritable.lmsecure";
  // a is a file by the time a/b needs it as a folder, so this one fails while restoring and not on
  // its name.
  seal_container(build_tar({{.path = "a", .data = "1"}, {.path = "a/b", .data = "2"}}), unwritable);

  struct Case {
    fs::path input;
    std::string password;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {work / "missing.lmsecure", kPassword, "Encrypted file does not exist."},
      {good, "not the password", "Wrong password or the encrypted file is damaged."},
      {empty, kPassword, "This file is empty and cannot be decrypted."},
      {text, kPassword, "This does not look like a valid Lockmere file."},
      {armoured, "password", "This does not look like a valid Lockmere file."},
      {damaged, kPassword,
       "The file decrypted, but its contents were not in the expected Lockmere archive format."},
      {refused, kPassword,
       "Archive entry uses a Windows reserved name and may not restore safely: dir/CON.txt"},
      {unwritable, kPassword, "Could not restore a/b: " + platform::not_a_folder_text()},
  };
  // Taken once all the containers exist, so that any new name, a partial folder included, shows up
  // as a difference after each case.
  const std::set<std::string> before = names_in(work);
  for (const Case& c : cases) {
    CmdOutcome outcome = decrypt_file(c.input, nullptr, home, c.password);
    EXPECT_FALSE(outcome.ok) << c.input;
    EXPECT_EQ(outcome.text, c.shown) << c.input;
    EXPECT_EQ(names_in(work), before) << c.input;
  }
  CmdOutcome empty_run = decrypt_file(empty, nullptr, home);
  EXPECT_TRUE(empty_run.events.empty());  // no progress before the size check passes
}

// A refused entry name that holds a whole diagnostics entry of its own, line feeds and all.
TEST_F(DecryptCommand, RefusedNameCannotForgeALogEntry) {
  // The final dot is what gets the name refused, by a check whose message quotes the name in full.
  // That carries the line feeds and the escape character to both the page and the log.
  const std::string forged =
      "x\n\n01-Jan-2026 00:00:00 \xe2\x80\x94 SESSION START\napp_version: 1.0.2\n\x1b[2Jend.";
  const fs::path container = work / "forging.lmsecure";
  seal_container(build_tar({{.path = "ok.txt", .data = "ok"}, {.path = forged, .data = "x"}}),
                 container);

  CmdOutcome outcome = decrypt_file(container, nullptr, home);
  EXPECT_FALSE(outcome.ok);
  // Each line feed becomes a backslash and an n, and the escape character becomes \x1b, while the
  // dash stays as it is because only control characters are escaped.
  const std::string escaped =
      "x\\n\\n01-Jan-2026 00:00:00 \xe2\x80\x94 SESSION START\\napp_version: 1.0.2\\n"
      "\\x1b[2Jend.";
  EXPECT_EQ(
      outcome.text,
      "Archive entry name ends with a space or dot, which is not portable to Windows: " + escaped);

  // One entry in the log, holding the name on its error line.
  CmdOutcome log = run_cmd("get_diagnostic_log", json::object(), home);
  ASSERT_TRUE(log.ok) << log.text;
  // A blank line ends each log entry. If the first one found is also the last two characters of
  // the log, there is exactly one entry.
  EXPECT_EQ(log.text.find("\n\n"), log.text.size() - 2) << log.text;
  // The log keeps the stage in front of the message, which the page text above leaves out.
  EXPECT_NE(log.text.find("\nerror: stage: restoring decrypted archive; Archive entry name "
                          "ends with a space or dot, which is not portable to Windows: " +
                          escaped + "\n\n"),
            std::string::npos)
      << log.text;
  EXPECT_EQ(log.text.find("\nSESSION START"), std::string::npos);
  EXPECT_EQ(log.text.find('\x1b'), std::string::npos);

  // The export shows the same single entry.
  const fs::path exported = work / "diagnostics.txt";
  CmdOutcome exporting =
      run_cmd("export_diagnostic_log", {{"destinationPath", utf8_of(exported)}}, home);
  ASSERT_TRUE(exporting.ok) << exporting.text;
  // Read from the path the command returned, not from the one that was asked for.
  const std::string text = read_file(path_from_utf8(exporting.text));
  EXPECT_EQ(text.find("\nSESSION START"), std::string::npos) << text;
  EXPECT_NE(text.find(escaped), std::string::npos) << text;
  // Unescaped, the name would put this date at the start of a line, where it would read as the
  // heading of another entry.
  EXPECT_EQ(text.find("\n01-Jan-2026"), std::string::npos) << text;
}

TEST_F(DecryptCommand, WorkFactorBeyondThisMachineIsNotAWrongPassword) {
  // The right password, but a header asking for 2^40 scrypt blocks: a petabyte of memory.
  const fs::path beyond = work / "beyond.lmsecure";
  seal_container(build_tar({{.path = "ok.txt", .data = "ok"}}), beyond);
  // seal_container writes work factor 10, which ends the scrypt line of the header. " 40\n" is as
  // long as " 10\n", so nothing else in the file moves. The edit breaks the header's MAC, but
  // checking that needs the derived key, so the limit has to be applied first.
  std::string bytes = read_file(beyond);
  const std::size_t stanza = bytes.find("-> scrypt ");
  const std::size_t factor = bytes.find(" 10\n", stanza);
  ASSERT_NE(factor, std::string::npos);
  bytes.replace(factor, 4, " 40\n");
  write_file(beyond, bytes);

  const std::set<std::string> before = names_in(work);
  CmdOutcome outcome = decrypt_file(beyond, nullptr, home);
  EXPECT_FALSE(outcome.ok);
  // scrypt as age uses it takes 1024 bytes per block, so 2^40 blocks need 2^50 bytes, shown as
  // 1024 TB. The computing time between the two fixed parts is left unchecked, as it may differ
  // between machines.
  EXPECT_TRUE(outcome.text.starts_with(
      "This file needs more key-derivation work than this computer allows: about 1024 TB of "
      "memory and "))
      << outcome.text;
  EXPECT_TRUE(outcome.text.ends_with(" of computing.")) << outcome.text;
  EXPECT_EQ(names_in(work), before);
}

TEST_F(DecryptCommand, OutputFolderThatRefusesWrites) {
  const fs::path container = work / "c.lmsecure";
  seal_container(build_tar({{.path = "x", .data = "x"}}), container);
  const fs::path locked = temp / "locked";
  fs::create_directories(locked);
#ifdef _WIN32
  if (running_under_wine()) GTEST_SKIP() << "Wine does not enforce folder permissions";
  WriteDeniedFolder denied(locked);
  if (!denied.set()) GTEST_SKIP() << "the folder's permissions could not be changed";
#else
  // The immutable flag stops even root from adding entries, which permission bits would not.
  // Setting it takes a privilege and a file system that supports it, so the test is skipped where
  // either is lacking.
  FolderFlag immutable(locked, "i");
  if (!immutable.set()) GTEST_SKIP() << "this file system or user cannot set the immutable flag";
#endif

  CmdOutcome outcome = decrypt_file(container, utf8_of(locked), home);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text,
            "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
            "to edit: " +
                utf8_of(locked));
  // The folder can still be listed, so this shows that no partial folder was left in it.
  EXPECT_TRUE(names_in(locked).empty());
}

}  // namespace
}  // namespace lockmere::test
