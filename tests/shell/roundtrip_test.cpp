// One encryption and its decryption through lockmere-cmd, with the progress events on
// standard error. Runs real scrypt twice, so it stays out of the sanitizer run.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

using nlohmann::json;

// Every line of standard error is one event; returns them in order.
std::vector<json> events_of(const std::string& err) {
  std::vector<json> events;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    json event = json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << line;
    events.push_back(event);
  }
  return events;
}

TEST(LockmereCmdRoundTrip, EncryptsAndRestoresWithProgressEvents) {
  TempDir home;
  const auto input = home / "notes.txt";
  write_file(input, "meeting at noon\n");
  const std::string password = "Correct-Horse-Battery-9";

  ProcessResult encrypted = run_lockmere_cmd("encrypt_file",
                                             json{{"inputPaths", json::array({input.string()})},
                                                  {"password", password},
                                                  {"outputPath", nullptr}}
                                                 .dump(),
                                             home.path());
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.out << encrypted.err;
  const std::string container = json::parse(encrypted.out).get<std::string>();
#ifdef _WIN32
  // The output's name is built with '/' between its folder and its name there for now, so
  // only the path it names is compared.
  EXPECT_EQ(std::filesystem::path(container), home / "notes.lmsecure") << container;
#else
  EXPECT_EQ(container, (home / "notes.lmsecure").string());
#endif

  ProcessResult decrypted = run_lockmere_cmd(
      "decrypt_file",
      json{{"inputPath", container}, {"password", password}, {"outputDir", nullptr}}.dump(),
      home.path());
  ASSERT_EQ(decrypted.exit_code, 0) << decrypted.out << decrypted.err;
  const std::filesystem::path restored = json::parse(decrypted.out).get<std::string>();
  EXPECT_EQ(read_file(restored / "notes.txt"), "meeting at noon\n");

  for (const ProcessResult* run : {&encrypted, &decrypted}) {
    std::vector<json> events = events_of(run->err);
    ASSERT_FALSE(events.empty());
    for (const json& event : events) {
      EXPECT_EQ(event["event"], "operation-progress");
      EXPECT_TRUE(event["payload"].is_object()) << event;
    }
    EXPECT_EQ(run->err.find(password), std::string::npos);
  }
}

}  // namespace
}  // namespace lockmere::test
