// The encrypt, decrypt and preflight wrappers: the failure contexts, the diagnostics
// entry for pipeline failures, the page's texts, and workers that end abnormally.

#include "shell/operation_tasks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <regex>
#include <stdexcept>

#include "app/progress.hpp"
#include "decrypt/decrypt.hpp"
#include "encrypt/encrypt.hpp"
#include "logs/logs.hpp"
#include "shell/test_app.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

using nlohmann::json;

// "~" and this system's separator: how a path in the home folder is recorded.
const std::string kHome =
    std::string("~") + static_cast<char>(std::filesystem::path::preferred_separator);

// The home folder's variable points into the test's folder so redaction is predictable, and
// is restored after.
class OperationTaskTest : public ::testing::Test {
 protected:
  // The old value is copied before the variable is overwritten, since the pointer from getenv may
  // not outlive the change. An empty saved_home_ means the variable was not set at all, which
  // differs from being set to an empty text.
  void SetUp() override {
    if (const char* home = std::getenv(kHomeVariable)) saved_home_ = home;
    home_ = temp_ / "home";
    std::filesystem::create_directories(home_);
    set_environment(kHomeVariable, home_.string());
    app_ = std::make_shared<TestApp>(temp_ / "appdata");
  }
  // Runs after a failed ASSERT as well, so the changed home folder doesn't leak into later tests.
  // A variable that was not set before is removed again, not left empty.
  void TearDown() override {
    if (saved_home_)
      set_environment(kHomeVariable, *saved_home_);
    else
      unset_environment(kHomeVariable);
  }

  // The app data folder is new for each test, so the absence of this file shows that the test
  // recorded nothing.
  std::filesystem::path diagnostics_file() const {
    return temp_ / "appdata" / "lockmere-diagnostics.log";
  }
  std::string diagnostics() const { return read_file(diagnostics_file()); }

  // Sends a call through the command layer, as opposed to the tests that call a wrapper directly.
  // A call that never settles comes back as an error, so the caller doesn't read an empty outcome;
  // its comparison of the error text then fails with a readable message.
  Result<json> settle(std::string_view name, json args) {
    Settled settled = call_command(name, std::move(args), app_);
    EXPECT_TRUE(settled.handled);
    if (!settled.outcome) return fail("the call never settled");
    return *settled.outcome;
  }

  // Members are destroyed in reverse order, so the fixture lets go of app_ before this folder goes
  // away.
  TempDir temp_;
  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  std::shared_ptr<TestApp> app_;
};

TEST_F(OperationTaskTest, EncryptionContextListsEveryPathWithTheHomeFolderRedacted) {
  // An empty selection ends with a line break after the heading, while a list of paths ends
  // without one. The log checks below depend on that difference.
  EXPECT_EQ(shell::encryption_failure_context({}), "input_count: 0\ninput_paths:\n");
  // Only the path under the home folder is shortened; /srv/data stays as it is.
  EXPECT_EQ(shell::encryption_failure_context({(home_ / "a b.txt").string(), "/srv/data"}),
            "input_count: 2\ninput_paths:\n  - " + kHome + "a b.txt\n  - /srv/data");
}

TEST_F(OperationTaskTest, DecryptionContextReadsTheInputSizeOrSaysUnknown) {
  // A file whose size can't be read must not keep the failure from being recorded, so the size
  // becomes "unknown".
  EXPECT_EQ(shell::decryption_failure_context((home_ / "gone.lmsecure").string()),
            "input_path: " + kHome + "gone.lmsecure\ninput_size: unknown");
  const auto present = home_ / "box.lmsecure";
  write_file(present, std::string(1536, 'x'));
  // The expected size goes through format_size, so this test checks that the 1536 bytes were read,
  // not how they are worded.
  EXPECT_EQ(shell::decryption_failure_context(present.string()),
            "input_path: " + kHome + "box.lmsecure\ninput_size: " + format_size(1536));
}

TEST_F(OperationTaskTest, EmptySelectionFailsWithThePipelinesErrorAndIsRecorded) {
  // What the pipeline itself says about an empty selection, and what the page is shown.
  auto raw = encrypt::encrypt_selection(*app_, {}, SecretString("pw"), std::nullopt);
  // Reading error() from a result that holds a value is undefined, so the test has to stop here if
  // the call succeeded.
  ASSERT_FALSE(raw.has_value());

  auto outcome = settle("encrypt_file", {{"inputPaths", json::array()},
                                         {"password", "Correct-Horse-Battery-9"},
                                         {"outputPath", nullptr}});
  ASSERT_FALSE(outcome.has_value());
  // The same raw error takes two routes: the page gets the shortened text here, and the log below
  // gets the raw text with the home folder redacted.
  EXPECT_EQ(outcome.error(), encrypt::encrypt_page_message(raw.error()));

  const std::string log = diagnostics();
  EXPECT_NE(log.find("FAILED encryption\n"), std::string::npos) << log;
  // The blank line before "error:" comes from the line break that ends an empty path list,
  // followed by the one that ends the context.
  EXPECT_NE(log.find("\ncontext:\ninput_count: 0\ninput_paths:\n\nerror: " +
                     logs::redact_home_dir(raw.error()) + "\n\n"),
            std::string::npos)
      << log;
  // The password travels in the same arguments as the paths, and none of it may end up in the
  // entry.
  EXPECT_EQ(log.find("Correct-Horse-Battery-9"), std::string::npos);
}

TEST_F(OperationTaskTest, MissingContainerIsRecordedWithAnUnknownSize) {
  const std::string input = (home_ / "missing.lmsecure").string();
  // Called directly only to learn the raw error. The command below meets the same missing file, so
  // its error can be compared without spelling the text out.
  auto raw = decrypt::decrypt_to_restore_folder(*app_, input, SecretString("pw"), std::nullopt);
  ASSERT_FALSE(raw.has_value());

  auto outcome =
      settle("decrypt_file", {{"inputPath", input}, {"password", "pw"}, {"outputDir", nullptr}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), decrypt::user_decrypt_error(raw.error()));

  const std::string log = diagnostics();
  EXPECT_NE(log.find("FAILED decryption\n"), std::string::npos) << log;
  // This context ends without a line break, so "error:" follows on the very next line, unlike
  // after an empty selection.
  EXPECT_NE(log.find("\ncontext:\ninput_path: " + kHome +
                     "missing.lmsecure\ninput_size: unknown\nerror: " +
                     logs::redact_home_dir(raw.error()) + "\n\n"),
            std::string::npos)
      << log;
}

TEST_F(OperationTaskTest, VerifyFailuresAreRecordedAndShownAsTheRestoreShowsThem) {
  const std::string input = (home_ / "missing.lmsecure").string();
  auto outcome = settle("verify_file", {{"inputPath", input}, {"password", "pw"}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Encrypted file does not exist.");

  // A raw error with a stage in front and a detail at the end, to show that the page's text and
  // the recorded text part ways.
  const std::string raw =
      "stage: restoring decrypted archive; Could not read the decrypted "
      "archive: truncated";
  // The last argument takes the place of the real pipeline, so no container is opened and the
  // error is exactly the one above. The file v.lmsecure is never made, which gives the unknown
  // size below.
  auto verified = shell::run_verify_task(
      app_, shell::VerifyRequest{(home_ / "v.lmsecure").string(), SecretString("pw")},
      [&](const AppHandle&, const std::string&, SecretString) -> Result<decrypt::VerifyReport> {
        return fail(raw);
      });
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error(), decrypt::user_decrypt_error(raw));

  // One log now holds both failures: the one that came through the command and the one from the
  // wrapper called directly.
  const std::string log = diagnostics();
  EXPECT_NE(log.find("FAILED verification\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\ncontext:\ninput_path: " + kHome +
                     "missing.lmsecure\ninput_size: unknown\nerror: "
                     "Encrypted file does not exist.\n\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("input_path: " + kHome + "v.lmsecure\ninput_size: unknown\nerror: " + raw),
            std::string::npos)
      << log;
}

// A pipeline error is recorded raw, with the location of the recording statement, and the
// page gets the shortened text.
TEST_F(OperationTaskTest, PipelineErrorsAreRecordedRawWithTheirSourceLocation) {
  const std::string raw =
      "write: could not write the container; No space left on device (os "
      "error 28)";
  shell::EncryptRequest encrypt_request{{(home_ / "a.txt").string()}, SecretString("pw"), {}};
  auto encrypted = shell::run_encrypt_task(
      app_, std::move(encrypt_request),
      [&](const AppHandle&, const std::vector<std::string>&, SecretString,
          const std::optional<std::string>&) -> Result<std::string> { return fail(raw); });
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error(), encrypt::encrypt_page_message(raw));

  shell::DecryptRequest decrypt_request{(home_ / "b.lmsecure").string(), SecretString("pw"), {}};
  auto decrypted = shell::run_decrypt_task(
      app_, std::move(decrypt_request),
      [&](const AppHandle&, const std::string&, SecretString,
          const std::optional<std::string>&) -> Result<std::string> { return fail(raw); });
  ASSERT_FALSE(decrypted.has_value());
  EXPECT_EQ(decrypted.error(), decrypt::user_decrypt_error(raw));

  const std::string log = diagnostics();
  EXPECT_NE(
      log.find("context:\ninput_count: 1\ninput_paths:\n  - " + kHome + "a.txt\nerror: " + raw),
      std::string::npos)
      << log;
  // Each location names the statement in the wrapper that recorded the entry.
  const std::regex location(R"(location: (src/shell/[a-z_]+\.cpp):(\d+):(\d+)\n)");
  // Counting matters: if no location matched, the loop would not run and its checks would pass
  // unseen.
  int found = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), location);
       it != std::sregex_iterator(); ++it, ++found) {
    // The recorded path is relative to the source tree, so the tests need the sources at hand when
    // they run, in the state they were built from.
    std::ifstream source(std::filesystem::path(LOCKMERE_SOURCE_DIR) / (*it)[1].str());
    ASSERT_TRUE(source) << (*it)[1];
    std::string line;
    for (int n = std::stoi((*it)[2]); n > 0; --n) std::getline(source, line);
    // The call has to stand on the very line that gets recorded. A helper that captured its own
    // location would name the helper for each failure.
    EXPECT_NE(line.find("source_location::current()"), std::string::npos) << line;
  }
  // One entry from the encryption and one from the decryption.
  EXPECT_EQ(found, 2) << log;
}

TEST_F(OperationTaskTest, CancelsReachThePageAsTheirSentenceWithoutADiagnosticsEntry) {
  // The workers return the pipeline's own cancel constants, and the page's sentences are spelled
  // out. Changing a constant without the wrapper that recognizes it would show up here.
  auto encrypted =
      shell::run_encrypt_task(app_, shell::EncryptRequest{{"a.txt"}, SecretString("pw"), {}},
                              [](const AppHandle&, const std::vector<std::string>&, SecretString,
                                 const std::optional<std::string>&) -> Result<std::string> {
                                return fail(std::string(encrypt::kEncryptionCancelled));
                              });
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error(), "Encryption cancelled.");

  auto decrypted =
      shell::run_decrypt_task(app_, shell::DecryptRequest{"b.lmsecure", SecretString("pw"), {}},
                              [](const AppHandle&, const std::string&, SecretString,
                                 const std::optional<std::string>&) -> Result<std::string> {
                                return fail(std::string(decrypt::kDecryptionCancelled));
                              });
  ASSERT_FALSE(decrypted.has_value());
  EXPECT_EQ(decrypted.error(), "Decryption cancelled.");

  auto verified = shell::run_verify_task(
      app_, shell::VerifyRequest{"c.lmsecure", SecretString("pw")},
      [](const AppHandle&, const std::string&, SecretString) -> Result<decrypt::VerifyReport> {
        return fail(std::string(decrypt::kVerificationCancelled));
      });
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error(), "Verification cancelled.");

  // One check at the end covers all three cancels, because any single entry would have created the
  // file.
  EXPECT_FALSE(std::filesystem::exists(diagnostics_file()));
}

TEST_F(OperationTaskTest, AbnormalWorkerEndsFailTheTaskWithoutADiagnosticsEntry) {
  // An exception in a worker must come back as an ordinary error. The page's text is a prefix for
  // the operation followed by the exception's what().
  auto encrypted =
      shell::run_encrypt_task(app_, shell::EncryptRequest{{"a.txt"}, SecretString("pw"), {}},
                              [](const AppHandle&, const std::vector<std::string>&, SecretString,
                                 const std::optional<std::string>&) -> Result<std::string> {
                                throw std::runtime_error("archive writer state corrupted");
                              });
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error(), "Encryption task failed: archive writer state corrupted");

  // Running out of memory takes the same route as other exceptions, with the standard library's
  // own text after the prefix.
  auto decrypted = shell::run_decrypt_task(
      app_, shell::DecryptRequest{"b.lmsecure", SecretString("pw"), {}},
      [](const AppHandle&, const std::string&, SecretString,
         const std::optional<std::string>&) -> Result<std::string> { throw std::bad_alloc(); });
  ASSERT_FALSE(decrypted.has_value());
  EXPECT_EQ(decrypted.error(), "Decryption task failed: std::bad_alloc");

  auto verified = shell::run_verify_task(
      app_, shell::VerifyRequest{"b.lmsecure", SecretString("pw")},
      [](const AppHandle&, const std::string&, SecretString) -> Result<decrypt::VerifyReport> {
        throw std::runtime_error("reader lost");
      });
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error(), "Verification task failed: reader lost");

  // The preflight wrapper is given no app, only the paths and the worker.
  auto preflight = shell::run_preflight_task(
      {"c"}, [](const std::vector<std::string>&) -> Result<encrypt::SelectionPreflight> {
        throw std::logic_error("walk lost its place");
      });
  ASSERT_FALSE(preflight.has_value());
  EXPECT_EQ(preflight.error(), "Selection preflight failed: walk lost its place");

  EXPECT_FALSE(std::filesystem::exists(diagnostics_file()));
}

TEST_F(OperationTaskTest, PreflightErrorsReachThePageUnchangedAndUnlogged) {
  // A returned error passes through as it is. The prefix "Selection preflight failed:" is kept for
  // workers that throw.
  auto preflight = shell::run_preflight_task(
      {"c"}, [](const std::vector<std::string>&) -> Result<encrypt::SelectionPreflight> {
        return fail("Input path does not exist: c");
      });
  ASSERT_FALSE(preflight.has_value());
  EXPECT_EQ(preflight.error(), "Input path does not exist: c");

  // The same rule with the real check behind the command: its error must equal the one from
  // calling that check directly.
  auto through_command = settle("get_selection_preflight",
                                {{"inputPaths", json::array({(home_ / "nothing").string()})}});
  ASSERT_FALSE(through_command.has_value());
  auto direct = encrypt::selection_preflight({(home_ / "nothing").string()});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(through_command.error(), direct.error());

  EXPECT_FALSE(std::filesystem::exists(diagnostics_file()));
  // The user's log has to stay untouched as well, not just the diagnostics.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "appdata" / "lockmere.log"));
}

}  // namespace
}  // namespace lockmere::test
