// The password is wiped from every buffer once an operation has finished: lockmere-cmd is
// stopped by the debugger as it exits, its whole memory is written to a core file, and
// the core is searched for the password.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kPassword = "Qv7-memory-scan-Pw-3Lz!unique";

bool have_gdb() {
  return run_process({"gdb", "--version"}).exit_code == 0;
}

// Runs one command under gdb, which writes a core of the process as it calls exit_group
// (after main has returned and every thread has ended), then lets it die.
ProcessResult run_and_dump(const std::string& command, const json& args, const fs::path& home,
                           const fs::path& work, const fs::path& core) {
  const fs::path input = work / (command + ".json");
  std::ofstream(input) << args.dump();
  ProcessResult run = run_process(
      {"gdb", "-q", "-batch", "-nx", "-ex", "set pagination off", "-ex", "catch syscall exit_group",
       "-ex",
       "run " + command + " < " + input.string() + " > " + (work / (command + ".out")).string(),
       "-ex", "gcore " + core.string(), "-ex", "kill", LOCKMERE_CMD},
      "", {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}});
  fs::remove(input);  // it holds the password too
  return run;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PasswordInMemory, GoneFromLockmereCmdAfterEncryptAndDecrypt) {
  if (!have_gdb()) GTEST_SKIP() << "gdb is not installed (scripts/setup.sh installs it)";
  TempDir temp;
  const fs::path home = temp / "home";
  const fs::path work = temp / "work";
  fs::create_directories(home);
  fs::create_directories(work / "Selected");
  std::ofstream(work / "Selected/note.txt") << "a note";
  const fs::path container = work / "Selected.lmsecure";

  struct Run {
    std::string command;
    json args;
  };
  const std::vector<Run> runs = {
      {"encrypt_file",
       {{"inputPaths", {(work / "Selected").string()}},
        {"password", kPassword},
        {"outputPath", container.string()}}},
      {"decrypt_file",
       {{"inputPath", container.string()}, {"password", kPassword}, {"outputDir", nullptr}}},
      {"decrypt_file",
       {{"inputPath", container.string()}, {"password", kPassword + "x"}, {"outputDir", nullptr}}},
  };
  for (const Run& r : runs) {
    const fs::path core = temp / "core";
    ProcessResult run = run_and_dump(r.command, r.args, home, work, core);
    ASSERT_TRUE(fs::exists(core)) << run.out << run.err;
    const std::string out = read_whole(work / (r.command + ".out"));
    const std::string memory = read_whole(core);
    fs::remove(core);
    EXPECT_GT(memory.size(), 1u << 20) << r.command;
    // The whole password, and its first and last halves, anywhere in the process.
    const std::string half = kPassword.substr(0, kPassword.size() / 2);
    const std::string tail = kPassword.substr(kPassword.size() / 2);
    EXPECT_EQ(memory.find(kPassword), std::string::npos) << r.command << " " << out;
    EXPECT_EQ(memory.find(half), std::string::npos) << r.command << " " << out;
    EXPECT_EQ(memory.find(tail), std::string::npos) << r.command << " " << out;
  }
  // The runs did what they were asked: a container, one restored folder, one refusal.
  EXPECT_TRUE(fs::exists(container));
  int restored = 0;
  for (const auto& item : fs::directory_iterator(work)) {
    restored += item.path().filename().string().starts_with("Selected_restored_") ? 1 : 0;
  }
  EXPECT_EQ(restored, 1);
  EXPECT_NE(read_whole(work / "decrypt_file.out").find("Wrong password"), std::string::npos);
}

}  // namespace
}  // namespace lockmere::test
