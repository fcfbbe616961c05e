// The encrypt pipeline in process, at a low scrypt work factor: what it writes, where, what
// it leaves behind when it fails, and the progress it reports.

#include "encrypt/encrypt_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "encrypt/container_contents.hpp"
#include "encrypt/encrypt.hpp"
#include "encrypt/failing_input.hpp"
#include "files/path_names.hpp"
#include "support/folder_names.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using test::ArchivedEntry;
using test::names_in;
using test::read_file;
using test::RecordingApp;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse battery staple";

// A text that matches itself literally inside a regular expression (a Windows path's
// backslashes included).
std::string literally(const std::string& text) {
  // Static, so the pattern is compiled once. In the replacement, `$&` stands for the matched
  // character and the backslash is literal: "a.b" becomes "a\.b".
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Calls the pipeline directly, so errors arrive with their stage and progress lands in `app_`,
// which gathers the events of every run in a test.
class EncryptPipeline : public ::testing::Test {
 protected:
  // The last argument supplies the work factor. At 10, scrypt runs 2^10 = 1024 rounds of its cost
  // parameter, which keeps many encryptions in one test quick.
  Result<std::string> encrypt(const std::vector<std::string>& inputs,
                              const std::optional<std::string>& output = std::nullopt) {
    return encrypt_selection_with_work_factor(app_, inputs, SecretString(std::string(kPassword)),
                                              output, [] { return 10; });
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. A
  // container that does not decrypt therefore gives a failed check and an empty list, so callers
  // must check the size before indexing.
  std::vector<ArchivedEntry> contents(const fs::path& container) {
    auto plain = test::decrypt_container(container, kPassword);
    EXPECT_TRUE(plain) << plain.error();
    return plain ? test::list_archive(*plain) : std::vector<ArchivedEntry>{};
  }

  TempDir home_;
  TempDir dir_;
  // Must be declared after `home_`: members are built in declaration order, and this initializer
  // uses that folder.
  RecordingApp app_{home_ / "data"};
};

TEST_F(EncryptPipeline, WritesTheSelectionBesideItAndReportsProgressAndLog) {
  fs::create_directories(dir_ / "Photos" / "2024");
  write_file(dir_ / "Photos" / "2024" / "beach.jpg", std::string(70000, 'b'));
  write_file(dir_ / "report.pdf", std::string(1000, 'r'));

  auto single = encrypt({(dir_ / "report.pdf").string()});
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(*single, (dir_ / "report.lmsecure").string());
  auto entries = contents(*single);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "report.pdf");
  EXPECT_EQ(entries[0].content, std::string(1000, 'r'));
  EXPECT_EQ(entries[0].mode, 0644u);

  // Read before the later runs, which would add their own events to the same list.
  auto events = app_.progress_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["percent"], 0);
  EXPECT_EQ(events.front()["processed_bytes"], 0);
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_TRUE(events.back()["eta_seconds"].is_null());
  // The total is the size of the archive: 512 for the header, 1024 for the padded content and 1024
  // for the end blocks, 2560 in all.
  EXPECT_EQ(events.back()["total_bytes"], 1536 + 1024);
  EXPECT_EQ(events.back()["operation"], "Encrypting");

  std::string log = read_file(home_ / "data" / "lockmere.log");
  // Output size and time vary, so only their form is matched. The path goes through `literally` so
  // that its dots and backslashes match only themselves.
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex("Encrypted 1 item\\(s\\), input 1000 B, output [0-9.]+ KB, took [0-9.]+s -> " +
                 literally((dir_ / "report.lmsecure").string()))))
      << log;

  // A second run with the same selection takes the next free name.
  auto again = encrypt({(dir_ / "report.pdf").string()});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (dir_ / "report_1.lmsecure").string());

  auto bundle = encrypt({(dir_ / "Photos").string(), (dir_ / "report.pdf").string()});
  ASSERT_TRUE(bundle) << bundle.error();
  const std::string bundle_name = fs::path(*bundle).filename().string();
  // Putting the returned name back under `dir_` checks the folder, since the name itself depends
  // on the clock.
  EXPECT_EQ(*bundle, (dir_ / bundle_name).string());
  EXPECT_TRUE(std::regex_match(bundle_name, std::regex("encrypted_bundle_.*hrs\\.lmsecure")));
  std::vector<std::string> names;
  for (const auto& entry : contents(*bundle)) names.push_back(entry.name);
  // A folder comes before its contents. Only the selected folder's own entry ends in a slash; the
  // nested "01_Photos/2024" does not.
  EXPECT_EQ(names, (std::vector<std::string>{"01_Photos/", "01_Photos/2024",
                                             "01_Photos/2024/beach.jpg", "02_report.pdf"}));
  // The five are Photos, report.pdf, its two containers and the bundle.
  EXPECT_EQ(names_in(dir_.path()).size(), 5u);  // no partial or test file left behind
}

TEST_F(EncryptPipeline, RefusalsCreateNothing) {
  fs::create_directories(dir_ / "docs" / "deep");
  write_file(dir_ / "docs" / "a.txt", "a");
  // Whether the link exists decides how far the test goes: the first two refusals need none, the
  // last one does.
  const bool linked_made =
      test::make_file_link(dir_ / "docs" / "a.txt", dir_ / "docs" / "deep" / "link");
  const std::string missing = (dir_ / "missing").string();

  EXPECT_EQ(encrypt({}).error(), "No files or folders selected.");
  // A missing input is reported before any link is looked for.
  EXPECT_EQ(encrypt({(dir_ / "docs").string(), missing}).error(),
            "Input path does not exist: " + missing);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"docs"});
  if (!linked_made) GTEST_SKIP() << "this system makes no links here";
  auto linked = encrypt({(dir_ / "docs").string()});
  ASSERT_FALSE(linked);
  // In process the error names its stage, then a semicolon, then the sentence meant for the user.
  EXPECT_EQ(linked.error(),
            "stage: checking for unsupported symlinks; This selection contains a symlink, which "
            "Lockmere does not encrypt yet. Please remove the symlink or choose a different "
            "folder: " +
                (dir_ / "docs" / "deep" / "link").string());
  // The page gets the same text cut from where the sentence starts.
  EXPECT_EQ(encrypt_page_message(linked.error()),
            linked.error().substr(linked.error().find("This selection")));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"docs"});
  // `app_` has seen all the runs of this test, so this covers each refusal at once.
  EXPECT_TRUE(app_.progress_events().empty());
}

TEST_F(EncryptPipeline, AFailureWhileArchivingLeavesNoFileBehind) {
  write_file(dir_ / "a.txt", "a");
  fs::create_directory(dir_ / "held");
  test::FailingInput input(dir_ / "held");
  ASSERT_TRUE(input.ready());
  // With no output path the bundle would go beside a.txt, so the listing of `dir_` below would
  // show a leftover.
  auto failed = encrypt({(dir_ / "a.txt").string(), input.path()});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(input.is_its_failure(failed.error(), files::display_path(input.path())))
      << failed.error();
  // This text is not one of the user sentences, so the page message keeps the stage and leaves it
  // whole.
  EXPECT_EQ(encrypt_page_message(failed.error()), failed.error());
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a.txt", "held"}));
}

TEST_F(EncryptPipeline, ACallersFileIsReplacedOnlyOnSuccess) {
  write_file(dir_ / "a.txt", "a");
  const fs::path chosen = dir_ / "out" / "x.bin";
  // The output has a folder of its own, where a leftover partial file would stand out beside
  // x.bin.
  fs::create_directory(dir_ / "out");
  write_file(chosen, "precious");

  test::FailingInput input(dir_.path());
  ASSERT_TRUE(input.ready());
  // The same call shape as the successful one below, but with an input that fails during archiving
  // after a.txt.
  auto failed = encrypt({(dir_ / "a.txt").string(), input.path()}, chosen.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(chosen), "precious");
  EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"x.bin"});

  auto replaced = encrypt({(dir_ / "a.txt").string()}, chosen.string());
  ASSERT_TRUE(replaced) << replaced.error();
  // A path the caller chose is replaced in place; it does not move on to a free name such as
  // x_1.bin, as a default name would.
  EXPECT_EQ(*replaced, chosen.string());
  EXPECT_EQ(contents(chosen).size(), 1u);
  EXPECT_EQ(names_in(dir_ / "out"), std::vector<std::string>{"x.bin"});

  // A folder cannot be replaced by the container: refused before anything is written.
  auto onto_folder = encrypt({(dir_ / "a.txt").string()}, (dir_ / "out").string());
  // The text carries Linux's error number 21 and is expected word for word on every platform.
  EXPECT_EQ(onto_folder.error(), "stage: creating partial encrypted output " +
                                     (dir_ / "out").string() + "; Is a directory (os error 21)");
}

TEST_F(EncryptPipeline, TheOutputIsNeverArchivedIntoItself) {
  fs::create_directory(dir_ / "docs");
  write_file(dir_ / "docs" / "a.txt", std::string(5000, 'a'));
  // Two inputs from inside docs: the bundle is written into docs, which is also selected.
  auto bundle = encrypt({(dir_ / "docs" / "a.txt").string(), (dir_ / "docs").string()});
  ASSERT_TRUE(bundle) << bundle.error();
  std::vector<std::string> names;
  for (const auto& entry : contents(*bundle)) names.push_back(entry.name);
  // Neither the bundle nor its partial file is listed, although both belong in the folder being
  // archived.
  EXPECT_EQ(names, (std::vector<std::string>{"01_a.txt", "02_docs/", "02_docs/a.txt"}));

  // A caller's path inside the selected folder: its partial file is left out too.
  auto inside = encrypt({(dir_ / "docs").string()}, (dir_ / "docs" / "self.lmsecure").string());
  ASSERT_TRUE(inside) << inside.error();
  names.clear();
  for (const auto& entry : contents(*inside)) names.push_back(entry.name);
  // The order of docs's contents follows the folder listing, which is not fixed, so the names are
  // sorted before comparing.
  std::sort(names.begin(), names.end());
  // The third entry is the bundle from the first run. By now it is a finished file like any other;
  // only the output being written is left out.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "docs/");
  EXPECT_EQ(names[1], "docs/a.txt");
  EXPECT_TRUE(std::regex_match(names[2], std::regex("docs/encrypted_bundle_.*\\.lmsecure")));
}

TEST_F(EncryptPipeline, TwoEncryptionsStartedTogetherKeepBothOutputs) {
  write_file(dir_ / "report.pdf", std::string(300000, 'p'));
  // Each slot starts as a failure, so a run that never stored its result is noticed.
  std::vector<Result<std::string>> results(4, fail("not run"));
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // `result` refers to the vector's element, so each thread writes only its own slot, and the
    // vector must not be resized while they run. They share `app_`, whose event list is guarded by
    // a mutex.
    threads.emplace_back([&] { result = encrypt({(dir_ / "report.pdf").string()}); });
  }
  // The results may be read only after every thread has finished.
  for (auto& thread : threads) thread.join();

  std::vector<std::string> paths;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    paths.push_back(*result);
    // `at` throws if the container could not be listed, where plain indexing would be undefined.
    // The full length shows that no run cut another's output short.
    EXPECT_EQ(contents(*result).at(0).content.size(), 300000u);
  }
  // `std::unique` finds only neighbouring duplicates, so the paths must be sorted first. Getting
  // the end back means there were none.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
  // Four runs racing for one name end with the plain name and 1 to 3, with no number skipped.
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"report.lmsecure", "report.pdf", "report_1.lmsecure",
                                      "report_2.lmsecure", "report_3.lmsecure"}));
}

TEST(EncryptPageMessage, ShowsUserSentencesWithoutTheirStage) {
  // The stage is dropped only before a sentence written for the user. The next two cases come back
  // unchanged: one has a stage but no such sentence, the other has no stage.
  EXPECT_EQ(encrypt_page_message("stage: checking output folder permissions; Lockmere cannot "
                                 "write to this folder."),
            "Lockmere cannot write to this folder.");
  EXPECT_EQ(encrypt_page_message("stage: measuring input size; x"),
            "stage: measuring input size; x");
  EXPECT_EQ(encrypt_page_message("Encryption setup failed: y"), "Encryption setup failed: y");
}

}  // namespace
}  // namespace lockmere::encrypt
