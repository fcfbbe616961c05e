#pragma once

// Running lockmere-cmd from the decryption tests, and sealing test archives into containers.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "platform/utf8_path.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kPassword = "Correct horse, battery staple 42!";

struct CmdOutcome {
  bool ok = false;
  std::string text;  // the result path or the page's error text
  json value;        // the result as printed
  std::vector<json> events;
};

inline CmdOutcome run_cmd(const std::string& name, const json& args, const fs::path& home) {
  ProcessResult run = run_lockmere_cmd(name, args.dump(), home);
  CmdOutcome outcome;
  outcome.ok = run.exit_code == 0;
  json result = json::parse(run.out, nullptr, false);
  outcome.value = result;
  outcome.text = result.is_string() ? result.get<std::string>() : run.out + run.err;
  std::size_t start = 0;
  while (start < run.err.size()) {
    std::size_t end = run.err.find('\n', start);
    if (end == std::string::npos) end = run.err.size();
    json line = json::parse(run.err.substr(start, end - start), nullptr, false);
    if (line.is_object() && line.value("event", "") == "operation-progress") {
      outcome.events.push_back(line["payload"]);
    }
    start = end + 1;
  }
  return outcome;
}

inline CmdOutcome decrypt_file(const fs::path& input, const json& output_dir, const fs::path& home,
                               const std::string& password = kPassword) {
  return run_cmd(
      "decrypt_file",
      {{"inputPath", platform::utf8_of(input)}, {"password", password}, {"outputDir", output_dir}},
      home);
}

// A private home for lockmere-cmd (its data folder and user log) and a work folder for the
// test's inputs and outputs, both in a temporary folder removed afterwards.
class CmdTest : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path home = temp / "home";
  fs::path work = temp / "work";

  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(work);
  }

  // `tree` encrypted by the real encrypt command into work/{name}.lmsecure.
  fs::path encrypt_with_cmd(const fs::path& tree) {
    const fs::path container =
        work / platform::path_from_utf8(platform::utf8_of(tree.filename()) + ".lmsecure");
    CmdOutcome made = run_cmd("encrypt_file",
                              {{"inputPaths", {platform::utf8_of(tree)}},
                               {"password", kPassword},
                               {"outputPath", platform::utf8_of(container)}},
                              home);
    EXPECT_TRUE(made.ok) << made.text;
    return container;
  }

  // The user log lockmere-cmd wrote under the home; empty when there is none.
  std::string user_log() const {
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (entry.path().filename() == "lockmere.log") return read_file(entry.path());
    }
    return "";
  }
};

// A container sealed by our own age writer at a low work factor: fast, and lets a test
// put any archive (even a hostile one) inside.
inline void seal_container(const std::string& plaintext, const fs::path& out) {
  struct StringSink : age::Sink {
    std::string bytes;
    Status write(std::span<const std::uint8_t> data) override {
      bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
      return {};
    }
  } sink;
  auto encryptor = age::Encryptor::start(sink, kPassword, 10);
  ASSERT_TRUE(encryptor) << encryptor.error();
  ASSERT_TRUE((*encryptor)
                  ->write(std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                    plaintext.size())));
  ASSERT_TRUE((*encryptor)->finish());
  write_file(out, sink.bytes);
}

}  // namespace lockmere::test
