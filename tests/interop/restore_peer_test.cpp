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

void build_tree(const fs::path& tree) {
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "cafe\xcc\x81/\xce\xb4\xce\xad\xce\xbd\xcf\x84\xcf\x81\xce\xbf");
  fs::create_directories(tree / std::string(120, 'L') / std::string(150, 'M'));
  write_file(tree / "cafe\xcc\x81/\xce\xb4\xce\xad\xce\xbd\xcf\x84\xcf\x81\xce\xbf/leaf.txt",
             "leaf");
  write_file(tree / std::string(120, 'L') / std::string(150, 'M') / "long.txt", "long");
  std::string big(3 * 1024 * 1024 + 11, '\0');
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
  ProcessResult tar = run_process({"tar", std::string("--format=") + GetParam(), "-cf",
                                   archive.string(), "-C", work.string(), "Tree"});
  ASSERT_EQ(tar.exit_code, 0) << tar.err;

  const fs::path container = temp / "peer.lmsecure";
  PtyCommand age;
  age.argv = {"age", "-p", "-o", container.string()};
  age.stdin_path = archive;
  age.prompts = {{"Enter passphrase", kPassphrase}, {"Confirm passphrase:", kPassphrase}};
  PtyResult sealed = run_with_pty(age);
  ASSERT_EQ(sealed.exit_code, 0) << sealed.terminal;

  const fs::path ours = temp / "ours";
  const fs::path theirs = temp / "theirs";
  fs::create_directories(ours);
  fs::create_directories(theirs);
  const nlohmann::json args = {
      {"inputPath", container.string()}, {"password", kPassphrase}, {"outputDir", ours.string()}};
  ProcessResult restored = run_lockmere_cmd("decrypt_file", args.dump(), temp / "home");
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  const fs::path folder = nlohmann::json::parse(restored.out).get<std::string>();

  ProcessResult extracted = run_process({"tar", "-xf", archive.string(), "-C", theirs.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(snapshot_tree(folder), snapshot_tree(theirs));
  EXPECT_FALSE(snapshot_tree(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, PeerContainers, ::testing::Values("gnu", "pax"));

}  // namespace
}  // namespace lockmere::test
