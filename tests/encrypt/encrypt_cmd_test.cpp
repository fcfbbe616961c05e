// encrypt_file and get_selection_preflight as the page reaches them, through lockmere-cmd
// with a temporary home: real calibration, real files, the page's error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/config.hpp"
#include "encrypt/container_contents.hpp"
#include "encrypt/failing_input.hpp"
#include "files/path_names.hpp"
#include "support/folder_names.hpp"
#include "support/immutable_folder.hpp"
#include "support/item_attributes.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using nlohmann::json;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The tests encrypt and decrypt with this one password, so a container that opens also shows that
// the password crossed the JSON arguments unchanged.
constexpr const char* kPassword = "Tr0ub4dor&3-horse-staple";

// Each test gets a fresh home and a fresh working folder. A run passes through the real command:
// arguments go in as JSON, the result comes back on standard output, and progress is picked out of
// standard error.
class EncryptCommand : public ::testing::Test {
 protected:
  // Leaving `output` out gives a JSON null, which stands for no chosen path. Tests pass a string
  // instead to try empty, blank or real paths.
  test::ProcessResult encrypt(const std::vector<std::string>& inputs,
                              const json& output = nullptr) {
    json args = {{"inputPaths", inputs}, {"password", kPassword}, {"outputPath", output}};
    return test::run_lockmere_cmd("encrypt_file", args.dump(), home_.path());
  }
  // The command's result: the success value, or the error string on exit status 1.
  static std::string result_text(const test::ProcessResult& run) {
    // Success and refusal both arrive as one JSON string, so this serves either exit status.
    // Output of another shape makes the parse or the conversion throw, which fails the test.
    return json::parse(run.out).get<std::string>();
  }
  // Reads standard error line by line and keeps the payloads of progress events in the order they
  // were written.
  static std::vector<json> progress_events(const std::string& stderr_text) {
    std::vector<json> events;
    std::istringstream lines(stderr_text);
    for (std::string line; std::getline(lines, line);) {
      // The last argument turns exceptions off: a line that is not JSON becomes a discarded value
      // and is passed over instead of ending the test.
      json event = json::parse(line, nullptr, false);
      if (!event.is_discarded() && event.value("event", "") == "operation-progress") {
        events.push_back(event["payload"]);
      }
    }
    return events;
  }

  // The application's data and log go below `home_`, apart from `dir_`, so a listing of `dir_`
  // shows just the inputs and whatever the run wrote beside them.
  TempDir home_;
  TempDir dir_;
};

TEST_F(EncryptCommand, DefaultNameThenTheNextFreeNameWithProgressAndLog) {
  write_file(dir_ / "report.pdf", std::string(1000, 'r'));
  auto first = encrypt({(dir_ / "report.pdf").string()});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(result_text(first), (dir_ / "report.lmsecure").string());

  auto events = progress_events(first.err);
  // Two events at least, so that the first and last checked below are different ones.
  ASSERT_GE(events.size(), 2u) << first.err;
  EXPECT_EQ(events.front()["percent"], 0.0);
  EXPECT_TRUE(events.front()["eta_seconds"].is_null());
  EXPECT_EQ(events.back()["percent"], 100.0);
  // The count is of archive bytes, not file bytes: a 512-byte header plus 1000 bytes padded to
  // 1024 makes 1536, and the two zero blocks that end a tar archive add 1024.
  EXPECT_EQ(events.back()["processed_bytes"], 1536 + 1024);
  EXPECT_TRUE(events.back()["eta_seconds"].is_null());

  // An empty output path must act like null. The default name is taken by the first run, so this
  // one gets `_1`.
  auto second = encrypt({(dir_ / "report.pdf").string()}, "");
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(result_text(second), (dir_ / "report_1.lmsecure").string());
  // The full listing also shows that neither run left a partial or test file behind.
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"report.lmsecure", "report.pdf", "report_1.lmsecure"}));

  auto plain = test::decrypt_container(dir_ / "report_1.lmsecure", kPassword);
  ASSERT_TRUE(plain) << plain.error();
  auto entries = test::list_archive(*plain);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, std::string(1000, 'r'));

  std::string log = read_file(test::data_folders_in(home_.path()) /
                              std::string(config::kIdentifier) / "lockmere.log");
  // The log gives the input's own 1000 bytes, not the 2560 of the archive. The match stops before
  // the output size, which this test leaves open.
  EXPECT_NE(log.find("Encrypted 1 item(s), input 1000 B, output "), std::string::npos) << log;
}

TEST_F(EncryptCommand, SeveralInputsWithABlankOutputPathMakeABundle) {
  fs::create_directory(dir_ / "first");
  fs::create_directory(dir_ / "second");
  write_file(dir_ / "first" / "notes.txt", "one");
  write_file(dir_ / "second" / "notes.txt", "two");
  // Both inputs are called notes.txt and live in different folders. The blank path, a space, a tab
  // and a space, must count as no choice.
  auto run = encrypt(
      {(dir_ / "first" / "notes.txt").string(), (dir_ / "second" / "notes.txt").string()}, " \t ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::string path = result_text(run);
  const std::string name = fs::path(path).filename().string();
  // The name holds the time of the run, so it is taken from the result. Comparing the whole path
  // then shows that the bundle went into the first input's folder.
  EXPECT_EQ(path, (dir_ / "first" / name).string());
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(encrypted_bundle_\d\d-[A-Z][a-z]{2}-\d{4}_)"
                                                R"(\d\d-\d\d-\d\dhrs\.lmsecure)")))
      << path;
  auto plain = test::decrypt_container(path, kPassword);
  ASSERT_TRUE(plain);
  auto entries = test::list_archive(*plain);
  ASSERT_EQ(entries.size(), 2u);
  // The position prefixes keep two files of the same name apart in the archive.
  EXPECT_EQ(entries[0].name, "01_notes.txt");
  EXPECT_EQ(entries[1].name, "02_notes.txt");
  EXPECT_EQ(entries[1].content, "two");
}

TEST_F(EncryptCommand, RefusalsShowThePagesTextAndCreateNothing) {
  fs::create_directories(dir_ / "docs" / "sub");
  write_file(dir_ / "docs" / "a.txt", "a");
  fs::create_directory(dir_ / "elsewhere");
  // The link sits two levels down, so it is found only if the whole tree is searched. Its case is
  // added below only when the system could make the link.
  const bool linked = test::make_file_link(dir_ / "elsewhere", dir_ / "docs" / "sub" / "etc");
  const std::string missing = (dir_ / "missing.txt").string();

  struct Case {
    std::vector<std::string> inputs;
    std::string page_text;
  };
  // The missing path comes second, after a good input: one bad input refuses the whole selection.
  std::vector<Case> cases = {
      {{}, "No files or folders selected."},
      {{(dir_ / "docs" / "a.txt").string(), missing}, "Input path does not exist: " + missing},
  };
  if (linked) {
    cases.push_back({{(dir_ / "docs").string()},
                     "This selection contains a symlink, which Lockmere does not encrypt yet. "
                     "Please remove the symlink or choose a different folder: " +
                         (dir_ / "docs" / "sub" / "etc").string()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_text);
    auto run = encrypt(c.inputs);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(result_text(run), c.page_text);
    // A refusal comes before the first progress event, even the one for 0 percent.
    EXPECT_TRUE(progress_events(run.err).empty());
  }
  // Both folders need checking: a container for docs would appear beside it, and one for a.txt
  // would appear inside it.
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"docs", "elsewhere"}));
  EXPECT_EQ(names_in(dir_ / "docs"), (std::vector<std::string>{"a.txt", "sub"}));
  // The skip comes last so that the other refusals are still tested on a system without links.
  if (!linked) GTEST_SKIP() << "this system makes no links here: the link's refusal is untested";
}

TEST_F(EncryptCommand, AFolderThatDeniesWritingShowsOnlyTheWriteTestSentence) {
  fs::create_directory(dir_ / "locked");
  write_file(dir_ / "locked" / "a.txt", "a");
#ifdef _WIN32
  // Windows would need an access control list, which Wine does not enforce.
  GTEST_SKIP() << "a folder that refuses new files needs an access control list on Windows";
#endif
  // Root may write whatever the mode bits say, but an immutable folder refuses new files even from
  // root, while a.txt in it stays readable.
  test::FolderFlag immutable(dir_ / "locked", "i");
  if (!immutable.set()) GTEST_SKIP() << "chattr +i is not available, and root ignores modes";
  auto run = encrypt({(dir_ / "locked" / "a.txt").string()});
  EXPECT_EQ(run.exit_code, 1);
  // Equality over the whole text means that a stage prefix or a system error added to the sentence
  // would fail the test.
  EXPECT_EQ(result_text(run),
            "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
            "to edit: " +
                (dir_ / "locked").string());
  EXPECT_EQ(names_in(dir_ / "locked"), std::vector<std::string>{"a.txt"});
}

TEST_F(EncryptCommand, AFailureWhileArchivingKeepsTheStageAndRemovesThePartialFile) {
  write_file(dir_ / "a.txt", "a");
  write_file(dir_ / "out.bin", "keep me");
  fs::create_directory(dir_ / "held");
  test::FailingInput input(dir_ / "held");
  ASSERT_TRUE(input.ready());
  // a.txt goes first, so the failure comes at the second input, when archiving is already under
  // way.
  auto run = encrypt({(dir_ / "a.txt").string(), input.path()}, (dir_ / "out.bin").string());
  EXPECT_EQ(run.exit_code, 1);
  // Unlike the refusals above, this failure reaches the page with its stage still in front.
  EXPECT_TRUE(input.is_its_failure(result_text(run), files::display_path(input.path()))) << run.out;
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a.txt", "held", "out.bin"}));
  // The old content survives because the chosen path is not touched until the container is
  // complete.
  EXPECT_EQ(read_file(dir_ / "out.bin"), "keep me");
}

TEST_F(EncryptCommand, PreflightCountsAndRefuses) {
  fs::create_directories(dir_ / "top" / "empty");
  write_file(dir_ / "top" / "a.bin", std::string(1000, 'a'));
  auto run =
      test::run_lockmere_cmd("get_selection_preflight",
                             json{{"inputPaths", {(dir_ / "top").string()}}}.dump(), home_.path());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // Parsing into `json` sorts the keys by name, so this text does not depend on the order the
  // command writes them in. The folder count of 2 includes top itself, and depth counts from top
  // as 0, which puts its children at 1.
  EXPECT_EQ(json::parse(run.out).dump(),
            R"({"empty_folder_count":1,"file_count":1,"folder_count":2,"input_count":1,)"
            R"("max_depth":1,"total_bytes":1000,"warnings":[]})");
  auto refused =
      test::run_lockmere_cmd("get_selection_preflight", R"({"inputPaths":[]})", home_.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(result_text(refused), "No files or folders selected.");
}

}  // namespace
}  // namespace lockmere::encrypt
