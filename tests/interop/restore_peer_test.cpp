// Archives written by GNU tar (its default GNU format and pax) and encrypted by the `age`
// command are restored by lockmere-cmd exactly as GNU tar extracts them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "interop/age_pty.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;

const std::string kPassphrase = "peer passphrase for restore";

// Makes the tree both tests archive. The accented folder name is spelled as e plus a combining
// accent, so a restore that normalises names would change its bytes. The 120 and 150 character
// folders stay under the usual 255-byte limit for a single name, yet the full path
// Tree/L.../M.../long.txt comes to 285 bytes. That is more than the 100-byte name field of a tar
// header holds, so tar has to use the long-name records of the chosen format.
void build_tree(const fs::path& tree) {
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "cafe\xcc\x81/\xce\xb4\xce\xad\xce\xbd\xcf\x84\xcf\x81\xce\xbf");
  fs::create_directories(tree / std::string(120, 'L') / std::string(150, 'M'));
  write_file(tree / "cafe\xcc\x81/\xce\xb4\xce\xad\xce\xbd\xcf\x84\xcf\x81\xce\xbf/leaf.txt",
             "leaf");
  write_file(tree / std::string(120, 'L') / std::string(150, 'M') / "long.txt", "long");
  // 3145739 bytes is 11 past a multiple of 512, so the last tar block carries 11 bytes of data and
  // 501 of padding, which must not reach the restored file.
  std::string big(3 * 1024 * 1024 + 11, '\0');
  // i * 31 alone repeats after 256 bytes and would make all 512-byte blocks equal. The shifted
  // term adds one per block (byte 0 is 0, byte 512 is 1), so swapped or lost neighbouring blocks
  // show up.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
  write_file(tree / "big.bin", big);
  write_file(tree / "readonly.txt", "fixed");
  ::chmod((tree / "readonly.txt").c_str(), 0444);
  write_file(tree / "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf.csv", "a,b\n");
}

class PeerContainers : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerContainers, RestoreEqualsGnuTarExtraction) {
  TempDir temp;
  const fs::path work = temp / "work";
  build_tree(work / "Tree");
  const fs::path archive = temp / "tree.tar";
  // With -C the stored names start at Tree and not at the temporary path.
  ProcessResult tar = run_process({"tar", std::string("--format=") + GetParam(), "-cf",
                                   archive.string(), "-C", work.string(), "Tree"});
  ASSERT_EQ(tar.exit_code, 0) << tar.err;

  const fs::path container = temp / "peer.lmsecure";
  PtyResult sealed = seal_with_age_passphrase(archive, container, kPassphrase);
  ASSERT_EQ(sealed.exit_code, 0) << sealed.terminal;

  const fs::path ours = temp / "ours";
  const fs::path theirs = temp / "theirs";
  fs::create_directories(ours);
  fs::create_directories(theirs);
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
  const nlohmann::json args = {
      {"inputPath", container.string()}, {"password", kPassphrase}, {"outputDir", ours.string()}};
  ProcessResult restored = run_lockmere_cmd("decrypt_file", args.dump(), temp / "home");
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  // On success the command prints a JSON string with the restored folder's path, so it has to be
  // parsed to drop the quotes and escapes.
  const fs::path folder = nlohmann::json::parse(restored.out).get<std::string>();

  ProcessResult extracted = run_process({"tar", "-xf", archive.string(), "-C", theirs.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(snapshot_tree(folder), snapshot_tree(theirs));
  // Two empty snapshots would also compare equal, so this rules out a pass where nothing was
  // restored.
  EXPECT_FALSE(snapshot_tree(folder).empty());
}

// The same containers, with a sparse file that ends in a hole, verify with the counts and
// sizes GNU tar lists, and the folder holding them is left as it was.
TEST_P(PeerContainers, VerifyCountsWhatGnuTarArchived) {
  TempDir temp;
  const fs::path work = temp / "work";
  build_tree(work / "Tree");
  {
    const fs::path sparse = work / "Tree/sparse.img";
    write_file(sparse, "head");
    // Growing the 4-byte file to 5242880 bytes leaves a tail that reads as zeros and ends the file
    // without data after it.
    fs::resize_file(sparse, 5 * 1024 * 1024);
  }
  const fs::path archive = temp / "tree.tar";
  ProcessResult tar = run_process({"tar", std::string("--format=") + GetParam(), "--sparse", "-cf",
                                   archive.string(), "-C", work.string(), "Tree"});
  ASSERT_EQ(tar.exit_code, 0) << tar.err;

  const fs::path store = temp / "store";
  fs::create_directories(store);
  const fs::path container = store / "peer.lmsecure";
  PtyResult sealed = seal_with_age_passphrase(archive, container, kPassphrase);
  ASSERT_EQ(sealed.exit_code, 0) << sealed.terminal;

  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  // Walking work and not work/Tree counts Tree itself, which has its own entry in the archive. The
  // tree gives 6 folders and 6 files, so 12 entries are expected.
  for (const auto& item : fs::recursive_directory_iterator(work)) {
    if (item.is_directory()) {
      ++folders;
    } else {
      ++files;
      // This is the logical size, so the sparse file adds its full 5 MiB and not the few bytes
      // stored for it.
      bytes += item.file_size();
    }
  }
  // Taken once the container is in place, so whatever verification adds to or changes in the
  // folder makes the later comparison fail.
  const auto before = snapshot_tree(store);
  const auto before_names = names_in(store);
  const nlohmann::json args = {{"inputPath", container.string()}, {"password", kPassphrase}};
  ProcessResult verified = run_lockmere_cmd("verify_file", args.dump(), temp / "home");
  ASSERT_EQ(verified.exit_code, 0) << verified.out;
  const nlohmann::json report = nlohmann::json::parse(verified.out);
  EXPECT_EQ(report["fileCount"], files);
  EXPECT_EQ(report["folderCount"], folders);
  EXPECT_EQ(report["totalBytes"], bytes);
  EXPECT_EQ(report["entries"].size(), files + folders);
  EXPECT_EQ(report["truncated"], false);
  for (const auto& entry : report["entries"]) {
    if (entry["path"] == "Tree/sparse.img") EXPECT_EQ(entry["size"], 5 * 1024 * 1024);
  }
  EXPECT_EQ(snapshot_tree(store), before);
  EXPECT_EQ(names_in(store), before_names);

  // A wrong password gives exit code 1 and a JSON string on standard output in place of the report
  // object.
  const nlohmann::json wrong = {{"inputPath", container.string()}, {"password", "not it"}};
  ProcessResult refused = run_lockmere_cmd("verify_file", wrong.dump(), temp / "home");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(nlohmann::json::parse(refused.out), "Wrong password or the encrypted file is damaged.");
}

INSTANTIATE_TEST_SUITE_P(Formats, PeerContainers, ::testing::Values("gnu", "pax"));

}  // namespace
}  // namespace lockmere::test
