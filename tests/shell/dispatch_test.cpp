// The dispatcher: which names it takes, how it refuses bad arguments before anything runs,
// and on which thread each kind of command settles.

#include "shell/dispatch.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/arguments.hpp"
#include "shell/command_table.hpp"
#include "shell/test_app.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

using nlohmann::json;

// Sends command names with JSON arguments to the dispatcher and checks what comes back and what
// was touched. An outcome has up to three layers: whether the name was taken at all, whether the
// callback has been called, and whether it got a value or an error text. The fixture gives each
// test a temporary folder with one input file, a window that records requests, and an app tied to
// both. Comparing the folder's tree and the recorded requests shows whether a refused command did
// anything. The password below is also searched for in the error texts, where it must not appear.
constexpr std::string_view kPassword = "Correct-Horse-Battery-9";

// Sorted because the iterator promises no order, so that two snapshots can be compared directly.
// Only paths are gathered: a new or removed item shows, changed content does not.
std::vector<std::filesystem::path> tree(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// One refused call: the command, its arguments, and the complete error text expected.
struct ArgumentCase {
  std::string name;
  json args;
  std::string error;
};

// The order of the members matters: input_ is built from temp_, and app_ is given a pointer to
// window_. Members are destroyed in reverse, so the fixture lets go of the app before the window
// and the folder.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(input_, "plain text");
    // The app gets a path inside the temporary folder, so anything it wrote there would show up in
    // tree().
    app_ = std::make_shared<TestApp>(temp_ / "appdata", &window_);
  }

  TempDir temp_;
  std::filesystem::path input_ = temp_ / "input.txt";
  RecordingWindow window_;
  std::shared_ptr<TestApp> app_;
};

TEST_F(DispatchTest, RefusesBadArgumentsBeforeAnythingRuns) {
  const std::string input = input_.string();
  const std::string password(kPassword);
  // A missing argument and a null one get different messages, and null is refused unless the
  // argument allows it: "outputPath" takes null but not false. Items are counted from 0, so in an
  // array of the input path and 3 the fault lies in item 1. Arrays are spelled with json::array
  // because nlohmann reads a braced list of pairs that start with text as an object.
  const std::vector<ArgumentCase> cases = {
      {"log_failure",
       {{"error", "boom"}},
       "Command \"log_failure\": the argument \"operation\" is missing."},
      {"log_failure",
       {{"operation", "encryption"}, {"error", 7}},
       "Command \"log_failure\": the argument \"error\" must be text, not a number."},
      {"export_diagnostic_log",
       {{"destinationPath", nullptr}},
       "Command \"export_diagnostic_log\": the argument \"destinationPath\" must be text, not "
       "null."},
      {"encrypt_file",
       {{"password", password}, {"outputPath", nullptr}},
       "Command \"encrypt_file\": the argument \"inputPaths\" is missing."},
      {"encrypt_file",
       {{"inputPaths", input}, {"password", password}, {"outputPath", nullptr}},
       "Command \"encrypt_file\": the argument \"inputPaths\" must be an array of text, not "
       "text."},
      {"encrypt_file",
       {{"inputPaths", json::array({json(input), json(3)})},
        {"password", password},
        {"outputPath", nullptr}},
       "Command \"encrypt_file\": the argument \"inputPaths\" must be an array of text, but item "
       "1 is a number."},
      {"encrypt_file",
       {{"inputPaths", json::array({input})}, {"password", password}, {"outputPath", false}},
       "Command \"encrypt_file\": the argument \"outputPath\" must be text or null, not a "
       "boolean."},
      {"decrypt_file",
       {{"inputPath", input}, {"password", json::array({password})}, {"outputDir", nullptr}},
       "Command \"decrypt_file\": the argument \"password\" must be text, not an array."},
      {"get_selection_preflight",
       {{"inputPaths", json::array({json::array({"nested"})})}},
       "Command \"get_selection_preflight\": the argument \"inputPaths\" must be an array of "
       "text, but item 0 is an array."},
      {"set_password_screen_capture_protection",
       {{"enabled", "true"}},
       "Command \"set_password_screen_capture_protection\": the argument \"enabled\" must be "
       "true or false, not text."},
      {"log_diagnostic_warning",
       {{"message", "m"}, {"context", "c"}},
       "Command \"log_diagnostic_warning\": the argument \"context\" must be an object, not "
       "text."},
      {"log_diagnostic_warning",
       {{"message", "m"}, {"context", json::array()}},
       "Command \"log_diagnostic_warning\": the argument \"context\" must be an object, not an "
       "array."},
      {"get_log", json::array(),
       "Command \"get_log\": the arguments must be an object, not an array."},
  };
  // Taken after SetUp, so the input file belongs to the starting state.
  const auto before = tree(temp_.path());
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    Settled settled = call_command(c.name, c.args, app_);
    // A known command with bad arguments still counts as handled: the dispatcher answers with an
    // error and does not pass the name back to the caller.
    ASSERT_TRUE(settled.handled);
    ASSERT_TRUE(settled.outcome.has_value());
    ASSERT_FALSE(settled.outcome->has_value());
    EXPECT_EQ(settled.outcome->error(), c.error);
    // The messages name the type of a wrong value, not the value itself. The case with the
    // password inside an array is the one where printing the value would reveal it.
    EXPECT_EQ(settled.outcome->error().find(kPassword), std::string::npos);
  }
  // Nothing ran: no log, no output, no folder, no window change.
  EXPECT_EQ(tree(temp_.path()), before);
  EXPECT_TRUE(window_.requests.empty());
  EXPECT_TRUE(app_->event_names().empty());
}

TEST_F(DispatchTest, LeavesUnknownNamesToTheCaller) {
  // Names match exactly: another case, a trailing space or an empty name is not a command.
  for (std::string_view name : {"nope", "Get_Log", "get_log ", ""}) {
    SCOPED_TRACE(name);
    bool responded = false;
    // For an unknown name the return value is the only answer. The callback must stay unused, so
    // that the caller can reply without the request being answered twice.
    EXPECT_FALSE(shell::dispatch(name, json::object(), app_,
                                 [&](Result<nlohmann::ordered_json>) { responded = true; }));
    EXPECT_FALSE(responded);
  }
  EXPECT_EQ(shell::unknown_command_error("nope"), "Unknown command \"nope\".");
  EXPECT_TRUE(tree(temp_.path()).size() == 1);  // only the input file
}

TEST_F(DispatchTest, TableHoldsTheEighteenCommandsOnTheirThreads) {
  // Both sides are maps by name, so the order of the table does not matter, but a command that is
  // added, dropped or moved to another thread fails the comparison.
  std::map<std::string, std::string> runs_on;
  for (const auto& command : shell::command_table())
    runs_on[std::string(command.name)] = shell::runs_on_name(command.runs_on);
  const std::map<std::string, std::string> expected = {
      {"get_log", "main thread"},
      {"clear_log", "main thread"},
      {"log_failure", "main thread"},
      {"get_diagnostic_log", "main thread"},
      {"log_diagnostic_warning", "main thread"},
      {"log_diagnostic_session_start", "main thread"},
      {"export_diagnostic_log", "main thread"},
      {"set_password_screen_capture_protection", "main thread"},
      {"open_website", "main thread"},
      {"open_download_page", "main thread"},
      {"show_in_folder", "task"},
      {"get_selection_preflight", "task + worker"},
      {"encrypt_file", "task + worker"},
      {"decrypt_file", "task + worker"},
      {"cancel_operation", "main thread"},
      {"find_partial_leftovers", "main thread"},
      {"verify_file", "task + worker"},
      {"get_update_manifest", "task"},
  };
  EXPECT_EQ(runs_on, expected);
}

TEST_F(DispatchTest, SynchronousCommandsSettleBeforeDispatchReturns) {
  Settled settled = call_command("log_diagnostic_session_start", json::object(), app_);
  // The outcome must already be there when dispatch returns, with no waiting.
  EXPECT_TRUE(settled.settled_before_return);
  ASSERT_TRUE(settled.outcome && settled.outcome->has_value());
  // The first star opens the optional, the second the result inside it. A command with nothing to
  // report answers with JSON null.
  EXPECT_EQ(**settled.outcome, json(nullptr));
}

TEST_F(DispatchTest, AsynchronousCommandsSettleOnAnotherThread) {
  const auto caller = std::this_thread::get_id();
  // The promise carries the thread id from the callback's thread back to this one, and its future
  // lets the test wait for it.
  std::promise<std::thread::id> settled_on;
  auto done = settled_on.get_future();
  ASSERT_TRUE(shell::dispatch(
      "get_selection_preflight", {{"inputPaths", json::array({input_.string()})}}, app_,
      [&](Result<nlohmann::ordered_json>) { settled_on.set_value(std::this_thread::get_id()); }));
  // The limit makes a command that never settles a failed test instead of an endless wait.
  ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_NE(done.get(), caller);
}

TEST_F(DispatchTest, CaptureProtectionGoesToTheMainWindow) {
  // Each value is sent twice to show that a request is passed on even when it changes nothing. The
  // window must see all four, in this order.
  for (bool enabled : {true, true, false, false}) {
    Settled settled =
        call_command("set_password_screen_capture_protection", {{"enabled", enabled}}, app_);
    ASSERT_TRUE(settled.outcome && settled.outcome->has_value());
    EXPECT_EQ(**settled.outcome, json(nullptr));
  }
  EXPECT_EQ(window_.requests, (std::vector<bool>{true, true, false, false}));

  // From here on the window refuses, and its own message must reach the caller unchanged.
  window_.answer = fail("The window is gone.");
  Settled refused =
      call_command("set_password_screen_capture_protection", {{"enabled", true}}, app_);
  ASSERT_TRUE(refused.outcome && !refused.outcome->has_value());
  EXPECT_EQ(refused.outcome->error(), "The window is gone.");

  // An app made without a window gives an error of its own, distinct from that of a window that
  // refuses.
  auto windowless = std::make_shared<TestApp>(temp_ / "appdata");
  Settled missing =
      call_command("set_password_screen_capture_protection", {{"enabled", true}}, windowless);
  ASSERT_TRUE(missing.outcome && !missing.outcome->has_value());
  EXPECT_EQ(missing.outcome->error(), "Main window was not available.");
}

TEST(SecretArgument, IsWipedFromTheArgumentObjectWhenTaken) {
  json args = {{"password", std::string(kPassword)}};
  // The argument object is passed as something that can be changed: the secret moves out and the
  // key stays behind with its text emptied, so later uses of the object no longer carry the
  // password.
  SecretString secret = shell::take_secret_arg(args, "password");
  EXPECT_EQ(secret.view(), kPassword);
  EXPECT_EQ(args["password"], "");
}

}  // namespace
}  // namespace lockmere::test
