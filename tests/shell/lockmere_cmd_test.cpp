// Whole commands through lockmere-cmd, in a temporary home, the way tests and benchmarks
// drive the program without a window.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/error_text.hpp"
#endif
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

using nlohmann::json;

// Each command runs in a child process of its own, and the tests check its exit code and the JSON
// it prints. The fixture keeps one temporary home for the length of a test, so what one command
// stores there is what the next one reads. run() hands back the raw process result for refusals
// and exact output, while succeed() builds on it, expects exit code 0 and parses the result. Tests
// that need other environment variables, broken input or no command at all start the process
// themselves.
class LockmereCmdTest : public ::testing::Test {
 protected:
  // Without arguments the program still receives "{}", not empty input. The exit code is left to
  // the caller, so refusals can be tested too.
  ProcessResult run(const std::string& command, const json& args = json::object()) {
    return run_lockmere_cmd(command, args.dump(), home_.path());
  }
  // The command's JSON result; fails the test when the command did not succeed.
  json succeed(const std::string& command, const json& args = json::object()) {
    ProcessResult result = run(command, args);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(result.exit_code, 0) << command << ": " << result.out << result.err;
    // With exceptions off, output that is not JSON becomes a discarded value, and the caller's
    // comparison fails instead of the test ending in a parse error.
    return json::parse(result.out, nullptr, false);
  }
  std::filesystem::path data_dir() const {
    return data_folders_in(home_.path()) / "app.lockmere.desktop";
  }

  TempDir home_;
};

TEST_F(LockmereCmdTest, FailureEntriesReachTheUserLogUntilCleared) {
  EXPECT_EQ(succeed("get_log"), "No logs yet.");
  // The carriage return and the line feed each become a space, which is why the entry below reads
  // "Disk  full" with two. A command with nothing to return prints null.
  EXPECT_EQ(succeed("log_failure", {{"operation", "encryption"}, {"error", "Disk\r\nfull"}}),
            nullptr);
  json log = succeed("get_log");
  ASSERT_TRUE(log.is_string());
  EXPECT_NE(log.get<std::string>().find(" — FAILED encryption: Disk  full\n\n"), std::string::npos)
      << log;

  EXPECT_EQ(succeed("clear_log"), nullptr);
  EXPECT_EQ(succeed("get_log"), "No logs yet.");
}

TEST_F(LockmereCmdTest, SessionStartAppearsInTheExport) {
  // The entry is written by one process and exported by another, so it has to be on disk by the
  // time the first one exits.
  EXPECT_EQ(succeed("log_diagnostic_session_start"), nullptr);
  const auto destination = home_ / "export.log";
  EXPECT_EQ(succeed("export_diagnostic_log", {{"destinationPath", destination.string()}}),
            destination.string());
  const std::string exported = read_file(destination);
  // rfind from position 0 can match only at the very start, so this checks the first line of the
  // export.
  EXPECT_EQ(exported.rfind("Lockmere diagnostics export\n", 0), 0u) << exported;
  // A session start counts as neither a failure nor a warning: the export says none were found and
  // still carries the entry.
  EXPECT_NE(exported.find("No failed or warning diagnostics entries found."), std::string::npos);
  // The version is spelled out here, so this line has to change along with the program's version.
  EXPECT_NE(exported.find("SESSION START\napp_version: 1.0.2\n"), std::string::npos);
}

// The system's own text for a missing file.
#ifdef _WIN32
const std::string kNotFound = platform::win32_error_text(ERROR_FILE_NOT_FOUND);
#else
const std::string kNotFound = "No such file or directory (os error 2)";
#endif

// Nothing reaches the desktop for a path that is not a full path to something that exists.
TEST_F(LockmereCmdTest, ShowInFolderRefusesRelativeAndMissingPaths) {
  // The relative and the empty path fail the check for a full path. The third passes it and fails
  // only because nothing exists there, hence the system's text.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"report.lmsecure", "Only a full path can be shown in its folder."},
      {"", "Only a full path can be shown in its folder."},
      {(home_ / "missing.lmsecure").string(), kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProcessResult result = run("show_in_folder", {{"path", c.path}});
    EXPECT_EQ(result.exit_code, 1);
    // The error is a JSON string on standard output, the same place a result would be.
    EXPECT_EQ(json::parse(result.out, nullptr, false), c.error);
  }
}

// With no file manager on the session bus, the folder opens with its default handler: here
// a handler of our own that writes down the address it was given.
TEST_F(LockmereCmdTest, ShowInFolderFallsBackToOpeningTheFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows shows files in Explorer alone, with no handler to stand in for it";
#endif
  const auto folder = home_ / "Papers";
  const auto shown = folder / "report.lmsecure";
  const auto record = home_ / "opened.txt";
  // The default per-user data folder under a home, where desktop entries and the default handlers
  // are looked up.
  const auto data = home_ / ".local" / "share";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(data / "applications");
  write_file(shown, "x");
  // %u is replaced with the address, which reaches the script as $1; the "sh" before it only fills
  // $0. printf adds no newline, so the record can be compared with the folder's path exactly.
  write_file(data / "applications" / "record-folder.desktop",
             "[Desktop Entry]\nType=Application\nName=Record\nMimeType=inode/directory;\n"
             "Exec=sh -c 'printf %s \"$1\" > " +
                 record.string() + "' sh %u\n");
  write_file(data / "applications" / "mimeapps.list",
             "[Default Applications]\ninode/directory=record-folder.desktop\n");

  // The bus address names a socket that is never created, so no file manager can answer. The data
  // and config folders lead to the test's own entries, which keeps the machine's handlers out.
  ProcessResult result =
      run_lockmere_cmd("show_in_folder", json{{"path", shown.string()}}.dump(), home_.path(),
                       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()},
                        {"XDG_DATA_DIRS", data.string()},
                        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // The handler runs on its own; give it a moment.
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait ends after 100 rounds of 50 ms, about five seconds. Without the record there is
  // nothing to compare below.
  ASSERT_TRUE(std::filesystem::exists(record));
  // GLib hands a local address to the handler as its path.
  EXPECT_EQ(read_file(record), folder.string());
}

TEST_F(LockmereCmdTest, PreflightKeepsItsMemberOrder) {
  write_file(home_ / "one.txt", std::string(1000, 'x'));
  ProcessResult result =
      run("get_selection_preflight", {{"inputPaths", {(home_ / "one.txt").string()}}});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // The raw text is compared because a parsed json object sorts its keys and would hide a change
  // of order.
  EXPECT_EQ(result.out,
            "{\"input_count\":1,\"file_count\":1,\"folder_count\":0,\"empty_folder_count\":0,"
            "\"total_bytes\":1000,\"max_depth\":0,\"warnings\":[]}\n");
}

TEST_F(LockmereCmdTest, WarningContextMustBeAnObject) {
  // The line feed in the message becomes a space, and an empty context leaves its heading with
  // nothing under it.
  EXPECT_EQ(
      succeed("log_diagnostic_warning", {{"message", "slow\nscan"}, {"context", json::object()}}),
      nullptr);
  json log = succeed("get_diagnostic_log");
  ASSERT_TRUE(log.is_string());
  EXPECT_NE(log.get<std::string>().find("WARNING\nmessage: slow scan\ncontext:\n\n"),
            std::string::npos)
      << log;

  // Comparing the whole file before and after shows that the refused call added nothing, not even
  // a partial entry.
  const std::string before = read_file(data_dir() / "lockmere-diagnostics.log");
  ProcessResult refused = run("log_diagnostic_warning", {{"message", "m"}, {"context", 5}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(json::parse(refused.out),
            "Command \"log_diagnostic_warning\": the argument \"context\" must be an object, "
            "not a number.");
  EXPECT_EQ(read_file(data_dir() / "lockmere-diagnostics.log"), before);
}

TEST_F(LockmereCmdTest, HasNoWindowToProtect) {
  ProcessResult result = run("set_password_screen_capture_protection", {{"enabled", true}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(json::parse(result.out), "Main window was not available.");
}

// With no desktop entries at all there is no handler for https, so both open commands
// fail with the system's text and error code instead of starting anything.
TEST_F(LockmereCmdTest, OpeningTheWebsiteWithoutAHandlerReportsTheSystemsError) {
#ifdef _WIN32
  GTEST_SKIP() << "the handler of https addresses is the system's own setting on Windows";
#endif
  // One empty folder serves as every data and config location, so the lookup finds no handler.
  const auto empty = home_ / "no-desktop-entries";
  std::filesystem::create_directories(empty);
  for (const char* command : {"open_website", "open_download_page"}) {
    ProcessResult result = run_lockmere_cmd(command, "{}", home_.path(),
                                            {{"XDG_DATA_DIRS", empty.string()},
                                             {"XDG_CONFIG_HOME", empty.string()},
                                             {"XDG_CONFIG_DIRS", empty.string()},
                                             {"DISPLAY", ""},
                                             {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(result.exit_code, 1) << command;
    json error = json::parse(result.out, nullptr, false);
    ASSERT_TRUE(error.is_string()) << result.out;
    // regex_match has to cover the whole string: some text, then a code that doesn't start with
    // zero. The text itself is left open.
    EXPECT_TRUE(
        std::regex_match(error.get<std::string>(), std::regex(R"(.+ \(os error [1-9][0-9]*\))")))
        << error;
  }
}

TEST_F(LockmereCmdTest, RefusesUnknownCommandsAndMalformedInput) {
  // One letter away from get_log: names must match exactly.
  ProcessResult unknown = run("get_logs");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(json::parse(unknown.out), "Unknown command \"get_logs\".");

  // The JSON breaks off inside the password. The error is compared whole, so a message that quoted
  // the input would fail here.
  ProcessResult broken =
      run_process({LOCKMERE_CMD, "decrypt_file"}, R"({"password": "Correct-Horse-Batt)",
                  {{"HOME", home_.path().string()}});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(json::parse(broken.out), "The arguments on standard input are not valid JSON.");

  // No command at all exits with 2, which sets it apart from a command that failed with 1.
  EXPECT_EQ(run_process({LOCKMERE_CMD}, "", {{"HOME", home_.path().string()}}).exit_code, 2);
  // None of the three refused runs may create the data folder.
  EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(LockmereCmdTest, EmptyInputMeansNoArguments) {
  // run() can't be used here, since it sends at least "{}".
  ProcessResult result = run_process(
      {LOCKMERE_CMD, "get_diagnostic_log"}, "",
      {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / ".local/share").string()}});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(json::parse(result.out), "No diagnostics yet.");
}

TEST_F(LockmereCmdTest, HelpListsEveryCommandWithItsArguments) {
  ProcessResult help = run_process({LOCKMERE_CMD, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Each name must fill a line of its own, indented by two spaces, so a longer name that contains
  // it doesn't count. A new command has to be added to this list by hand.
  for (const char* name :
       {"get_log", "clear_log", "log_failure", "get_diagnostic_log", "log_diagnostic_warning",
        "log_diagnostic_session_start", "export_diagnostic_log",
        "set_password_screen_capture_protection", "open_website", "open_download_page",
        "show_in_folder", "get_selection_preflight", "encrypt_file", "decrypt_file",
        "cancel_operation", "verify_file", "find_partial_leftovers", "get_update_manifest"})
    EXPECT_NE(help.out.find(std::string("\n  ") + name + "\n"), std::string::npos) << name;
  for (const char* argument : {"inputPaths: array of text", "password: text",
                               "outputPath: text or null", "enabled: boolean", "context: object"})
    EXPECT_NE(help.out.find(argument), std::string::npos) << argument;
    // How to cancel, in the words of the system it runs on.
#ifdef _WIN32
  EXPECT_NE(help.out.find("\nCtrl+C or Ctrl+Break cancels encrypt_file"), std::string::npos);
#else
  EXPECT_NE(help.out.find("\nSIGINT or SIGTERM cancels encrypt_file"), std::string::npos);
#endif
}

}  // namespace
}  // namespace lockmere::test
