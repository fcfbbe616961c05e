// Restore folder names and the sentences the page shows for raw decryption errors.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/unique_fd.hpp"
#include "decrypt/decrypt.hpp"
#include "decrypt/partial_folder.hpp"
#include "decrypt/restore_naming.hpp"
#include "decrypt/work_factor_check.hpp"
#include "platform/folder_at.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using decrypt::partial_restore_path;
using decrypt::restore_base_name;
using decrypt::unique_restore_folder_at;
using decrypt::user_decrypt_error;

// The word "encrypted" becomes "decrypted" wherever it stands: at the front, in the middle, inside
// a longer word ("unencrypted" gives "undecrypted") and twice in a row. The match ignores case but
// the replacement is written in lower case, so "Old-ENCRYPTED-Files" loses its capitals.
TEST(RestoreNaming, BaseName) {
  EXPECT_EQ(restore_base_name("report"), "report");
  EXPECT_EQ(restore_base_name("encrypted_bundle_14-Dec-2025_10-11-12hrs"),
            "decrypted_bundle_14-Dec-2025_10-11-12hrs");
  EXPECT_EQ(restore_base_name("Old-ENCRYPTED-Files"), "Old-decrypted-Files");
  EXPECT_EQ(restore_base_name("unencrypted"), "undecrypted");
  EXPECT_EQ(restore_base_name("EncryptedEncrypted"), "decrypteddecrypted");
  // Ignoring case for the match must not change the UTF-8 bytes of letters beyond ASCII.
  EXPECT_EQ(restore_base_name("\xc3\x89t\xc3\xa9-Notes"), "\xc3\x89t\xc3\xa9-Notes");
}

// The steps build on each other: the same call gives the plain name while it is free, and the name
// with "_1" once that folder exists on disk.
TEST(RestoreNaming, UniqueFolderAndPartial) {
  TempDir temp;
  const std::string stamp = "14-Dec-2025_10-11-12hrs";
  auto first = unique_restore_folder_at(temp.path(), "report", stamp);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, temp / "report_restored_14-Dec-2025_10-11-12hrs");
  EXPECT_EQ(partial_restore_path(*first), temp / "report_restored_14-Dec-2025_10-11-12hrs.partial");

  fs::create_directory(*first);
  EXPECT_EQ(*unique_restore_folder_at(temp.path(), "report", stamp),
            temp / "report_restored_14-Dec-2025_10-11-12hrs_1");

  // A stale partial folder is passed over, not reused.
  fs::create_directory(temp / "report_restored_14-Dec-2025_10-11-12hrs.partial");
  EXPECT_EQ(partial_restore_path(*first),
            temp / "report_restored_14-Dec-2025_10-11-12hrs_1.partial");
  // A bare name has no parent folder, so the result is placed under "./", the current folder.
  EXPECT_EQ(partial_restore_path("restored-here"), fs::path("./restored-here.partial"));
}

// The search covers the plain name and then _1 to _999. With those 1000 names taken it ends in an
// error instead of going on to _1000, so a caller must be ready to get no name.
TEST(RestoreNaming, AllCountersTaken) {
  TempDir temp;
  const std::string name = "r_restored_s";
  fs::create_directory(temp / name);
  for (int i = 1; i <= 999; ++i) fs::create_directory(temp / (name + "_" + std::to_string(i)));
  auto taken = unique_restore_folder_at(temp.path(), "r", "s");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Could not create a unique output folder.");

  // partial_restore_path returns a plain path and has no error to give. With the plain name and
  // 999 counted ones taken, it falls back to a number, an underscore and the folder's name, as in
  // "1700000001_f.partial".
  fs::create_directory(temp / "f.partial");
  for (int i = 1; i <= 999; ++i)
    fs::create_directory(temp / ("f_" + std::to_string(i) + ".partial"));
  const std::string last_resort = platform::utf8_of(partial_restore_path(temp / "f").filename());
  EXPECT_TRUE(last_resort.ends_with("_f.partial")) << last_resort;
  // stoll reads the leading digits and stops at the underscore; it throws, which fails the test,
  // if the name does not start with a number.
  EXPECT_GT(std::stoll(last_resort), 1700000000);
}

// The last-resort partial name is taken without looking; if it exists, the run fails
// and the folder found there is neither filled nor deleted.
TEST(PartialFolder, ExistingFolderIsNeverReused) {
  TempDir temp;
  fs::create_directories(temp / "1700000000_r.partial");
  write_file(temp / "1700000000_r.partial/theirs.txt", "theirs");
  auto created = decrypt::create_partial_folder(temp / "1700000000_r.partial");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "stage: creating partial restore folder " +
                                 platform::utf8_of(temp / "1700000000_r.partial") + "; " +
                                 platform::name_taken_text());
  // The content is read back because looking for the folder alone would miss one that was emptied
  // and made again.
  EXPECT_EQ(read_file(temp / "1700000000_r.partial/theirs.txt"), "theirs");

  auto fresh = decrypt::create_partial_folder(temp / "new.partial");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(fs::is_directory(temp / "new.partial"));
}

// The rename used where the no-replace rename is missing never replaces what is there.
TEST(PartialFolder, MoveIntoClaimedNameNeverReplaces) {
  TempDir temp;
  fs::create_directories(temp / "partial/inside");
  fs::create_directories(temp / "taken/kept");
  write_file(temp / "file", "keep");
  auto opened = platform::open_folder_path(temp.path());
  ASSERT_TRUE(opened) << opened.error();
  // The moves below take names relative to this open folder, so the descriptor must stay open
  // until the last of them. UniqueFd owns it and closes it when the test ends.
  const UniqueFd parent = std::move(*opened);

  for (const char* taken : {"taken", "file"}) {
    // A refusal must leave "partial" where it was: the next round and the move to "final" use the
    // same source.
    Status moved = decrypt::move_folder_into_claimed_name(parent.get(), "partial", taken);
    ASSERT_FALSE(moved) << taken;
    EXPECT_EQ(moved.error(), platform::name_taken_text());
  }
  EXPECT_TRUE(fs::is_directory(temp / "taken/kept"));
  EXPECT_EQ(read_file(temp / "file"), "keep");
  EXPECT_TRUE(fs::is_directory(temp / "partial/inside"));

  ASSERT_TRUE(decrypt::move_folder_into_claimed_name(parent.get(), "partial", "final"));
  EXPECT_TRUE(fs::is_directory(temp / "final/inside"));
  EXPECT_FALSE(fs::exists(temp / "partial"));
}

TEST(UserDecryptError, Table) {
  const std::string restore = "stage: restoring decrypted archive; ";
  // Each pair is the raw error and the sentence shown. The leading stage may be cut and the rest
  // kept (names that would collide), the text may be swapped for a plain sentence (an unreadable
  // header), or it may pass unchanged, as the failed finalizing step does with its stage. A
  // "stage: removing partial restore folder" at the end becomes a sentence of its own, joined by
  // one space; no full stop is added, which gives "CON The unfinished".
  const std::pair<std::string, std::string> cases[] = {
      {"Encrypted file does not exist.", "Encrypted file does not exist."},
      {"stage: checking output folder permissions; Lockmere cannot write to this folder. "
       "Choose a file in a folder you have permission to edit: /x",
       "Lockmere cannot write to this folder. Choose a file in a folder you have permission to "
       "edit: /x"},
      {"stage: encrypted input is empty", "This file is empty and cannot be decrypted."},
      {"stage: checking key derivation work; This file needs more key-derivation work than this "
       "computer allows: about 16 GB of memory and 16.0s of computing.",
       "This file needs more key-derivation work than this computer allows: about 16 GB of "
       "memory and 16.0s of computing."},
      {"stage: reading age header; could not read encrypted file: bad",
       "This does not look like a valid Lockmere file."},
      {"stage: decrypting with supplied password; wrong password or corrupt file: x",
       "Wrong password or the encrypted file is damaged."},
      {restore + "Archive entry type is not supported: l",
       "Archive entry type is not supported: l"},
      {restore + "Archive contains names that would collide on case-insensitive or "
                 "Unicode-normalizing filesystems: A",
       "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
       "filesystems: A"},
      {restore + "Could not restore a/b: No space left on device (os error 28)",
       "Could not restore a/b: No space left on device (os error 28)"},
      {restore + "Could not read the decrypted archive: Truncated tar archive",
       "The file decrypted, but its contents were not in the expected Lockmere archive format."},
      {restore + "Archive entry uses a Windows reserved name and may not restore safely: CON" +
           "; stage: removing partial restore folder /o/x.partial; f: Operation not permitted",
       "Archive entry uses a Windows reserved name and may not restore safely: CON The "
       "unfinished restore folder could not be deleted completely: /o/x.partial; f: Operation "
       "not permitted"},
      {"stage: finalizing restored folder; File exists (os error 17)",
       "stage: finalizing restored folder; File exists (os error 17)"},
      {"stage: confirming restored folder on disk; The restored folder is in place as "
       "/o/x_restored, but its rename could not be confirmed on disk: Input/output error",
       "The restored folder is in place as /o/x_restored, but its rename could not be "
       "confirmed on disk: Input/output error"},
      {"Decryption cancelled.; stage: removing partial restore folder /o/x.partial; f: Busy",
       "Decryption cancelled. The unfinished restore folder could not be deleted completely: "
       "/o/x.partial; f: Busy"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(user_decrypt_error(raw), shown) << raw;
}

// The calibrated work factor plus four is accepted, unless one run would need more than
// half of the installed memory; the refusal tells memory and time, never the password.
TEST(WorkFactorCheck, LimitAndSentence) {
  using decrypt::check_work_factor;
  using decrypt::work_factor_limit;
  // A work factor of 20 takes 2 s here, and each step up doubles both time and memory. Plus four
  // makes 24, at 32 s, the highest that can pass.
  const age::WorkFactorCalibration calibration{20, std::chrono::seconds(2)};
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t memory;
    int limit;
  };
  const Case cases[] = {
      {64 * kGiB, 24},  // 16 GiB at 24, within half of 64
      {32 * kGiB, 23},  // 24 needs a little over 16 GiB
      {2 * kGiB, 19},   // 20 needs 1 GiB and a block, over half of 2 GiB
      {0, 24},          // unknown memory sets no limit of its own
  };
  // Both sides of the edge are tried: the limit itself passes and one more is refused. With
  // unknown memory, 25 is refused by the plus-four rule alone.
  for (const Case& c : cases) {
    EXPECT_EQ(work_factor_limit(calibration, c.memory), c.limit) << c.memory;
    EXPECT_TRUE(check_work_factor(c.limit, calibration, c.memory)) << c.memory;
    EXPECT_FALSE(check_work_factor(c.limit + 1, calibration, c.memory)) << c.memory;
  }
  // Five steps above 20 cost 32 times as much: 32 times 1 GiB, and 32 times 2 s, which is 64 s and
  // is written "1m 4s".
  Status refused = check_work_factor(25, calibration, 64 * kGiB);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "This file needs more key-derivation work than this computer allows: about 32 GB "
            "of memory and 1m 4s of computing.");
  // Doubling from 1 GiB at 20 reaches 2^73 bytes at 63, more than 64 bits can count. The call must
  // still refuse with a sentence, so only the words between the two figures are compared.
  Status far = check_work_factor(63, calibration, 64 * kGiB);
  ASSERT_FALSE(far);
  EXPECT_TRUE(far.error().find("of memory and ") != std::string::npos) << far.error();
}

}  // namespace
}  // namespace lockmere::test
