// Verifying a container: everything a restore reads and checks, nothing it writes.

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/progress.hpp"
#include "common/one_line.hpp"
#include "common/unique_fd.hpp"
#include "decrypt/archive_survey.hpp"
#include "decrypt/archive_walk.hpp"
#include "decrypt/decrypt.hpp"
#include "decrypt/opened_container.hpp"
#include "decrypt/read_ahead_source.hpp"
#include "logs/logs.hpp"
#include "platform/file_io.hpp"
#include "platform/folder_at.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::decrypt {
namespace {

// Opens the container without updating its access time where the system allows it (only
// the file's owner may ask), so that verifying leaves even the container's times as they were.
Result<UniqueFd> open_untouched(const std::string& input_path) {
  return platform::open_file(platform::path_from_utf8(input_path),
                             platform::FileOpening::read_untouched);
}

// A restore stops reading at the archive's end marker; a verify reads on to the end of
// the container, so that every chunk is authenticated and a cut-off file is found.
Status read_to_end(age::Source& decrypted) {
  std::vector<std::uint8_t> buffer(age::kChunkSize);
  for (;;) {
    auto got = decrypted.read(buffer);
    if (!got) {
      return fail(std::string(kRestoreStage) +
                  "Could not read the decrypted archive: " + got.error());
    }
    if (*got == 0) return {};
  }
}

// The folder holding the container, opened read-only: a verify writes nowhere, so the
// free space that judges a sparse entry is that of the file system beside the container,
// where a restore without a chosen folder would go.
Result<UniqueFd> open_container_folder(const std::string& input_path) {
  std::filesystem::path parent = platform::path_from_utf8(input_path).parent_path();
  if (parent.empty()) parent = ".";
  return platform::open_folder_path(parent);
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

Result<VerifyReport> verify_until_done_or_stopped(const AppHandle& app, const CancelToken& cancel,
                                                  const std::string& input_path,
                                                  SecretString password) {
  auto measured = measure_container(input_path);
  if (!measured) return fail(measured.error());
  const auto started = measured->started;
  const std::uint64_t input_size = measured->size;

  ProgressState progress = start_progress(app, "Verifying", input_size);
  auto file = open_untouched(input_path);
  if (!file) return fail("stage: opening encrypted input; " + file.error());
  auto container = unlock_container(std::move(*file), progress, cancel, password);
  if (!container) return fail(container.error());
  auto opened_folder = open_container_folder(input_path);
  if (!opened_folder) {
    return fail("stage: opening the encrypted file's folder; " + opened_folder.error());
  }
  UniqueFd container_folder = std::move(*opened_folder);

  ArchiveSurvey survey;
  {
    // The payload is read and decrypted on a second thread while this one walks the archive;
    // the thread has stopped once this block ends, before the file is closed. Opening the
    // chunks is the bulk of the work, and a verify writes nothing, so the decryptor opens
    // them on two threads: the read-ahead's blocks hold several chunks each.
    container->decryptor->open_chunks_on_two_threads();
    ReadAheadSource payload(*container->decryptor);
    // The walk borrows its blocks instead of copying them out.
    BlockSource& payload_blocks = payload;
    if (auto walked = walk_archive(payload_blocks, container_folder.get(), survey, &cancel);
        !walked) {
      return fail(walked.error());
    }
    if (auto read = read_to_end(payload); !read) return fail(read.error());
  }
  container->file.reset();

  VerifyReport report = survey.take_report();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  logs::append_user_log(app,
                        "Verified " + escape_controls(input_path) + " (" + format_size(input_size) +
                            "): " + plural(report.file_count, "file", "files") + " in " +
                            plural(report.folder_count, "folder", "folders") + ", " +
                            format_size(report.total_bytes) + ", took " + format_duration(elapsed));
  return report;
}

}  // namespace

Result<VerifyReport> verify_container(const AppHandle& app, const std::string& input_path,
                                      SecretString password) {
  const auto operation = app.operations().start();
  const auto started = std::chrono::steady_clock::now();
  auto outcome =
      verify_until_done_or_stopped(app, operation.token(), input_path, std::move(password));
  // A verify that ran to its end stands even when a cancel came too late to stop it.
  if (outcome || !operation.token().requested()) return outcome;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  logs::append_user_log(app, "Verification of " + escape_controls(input_path) +
                                 " cancelled after " + format_duration(elapsed));
  return fail(std::string(kVerificationCancelled));
}

nlohmann::ordered_json to_json(const VerifyReport& report) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const VerifiedEntry& entry : report.entries) {
    entries.push_back({{"path", entry.path},
                       {"size", entry.size},
                       {"kind", entry.folder ? "folder" : "file"},
                       {"readOnly", entry.read_only},
                       {"modified", entry.modified}});
  }
  return {{"fileCount", report.file_count},
          {"folderCount", report.folder_count},
          {"totalBytes", report.total_bytes},
          {"entries", std::move(entries)},
          {"truncated", report.truncated}};
}

}  // namespace lockmere::decrypt
