#include "encrypt/encrypt_pipeline.hpp"

#include <cerrno>
#include <chrono>

#include "age/age.hpp"
#include "age/key_derivation.hpp"
#include "app/progress.hpp"
#include "common/one_line.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "encrypt/archive_read_ahead.hpp"
#include "encrypt/encrypt.hpp"
#include "encrypt/output_choice.hpp"
#include "encrypt/output_file.hpp"
#include "encrypt/selection_walks.hpp"
#include "encrypt/tar_writer.hpp"
#include "files/background_file_sink.hpp"
#include "files/durable.hpp"
#include "files/folder_size.hpp"
#include "files/partial_leftovers.hpp"
#include "files/path_names.hpp"
#include "files/test_pause.hpp"
#include "logs/logs.hpp"
#include "platform/item_status.hpp"
#include "platform/os_error.hpp"

namespace lockmere::encrypt {

using files::BackgroundFileSink;
using files::FileIdentity;
using files::final_component;
using files::measure_input_size;

namespace {

constexpr std::string_view kLinkStage = "stage: checking for unsupported symlinks; ";
constexpr std::string_view kWriteStage = "stage: writing input files to encrypted archive; ";

std::string staged(std::string_view stage, std::string_view detail) {
  return std::string(stage) + std::string(detail);
}

// What a step returns when it stops for a cancel; the caller replaces it with the sentence.
constexpr std::string_view kStopped = "stopped on request";

// The archive's bytes go whole into the encryptor, and each accepted write counts towards
// the progress shown to the page. A cancel is noticed at the next write, so within one
// chunk of file content or one archive entry.
class CountingOutput final : public ArchiveOutput {
 public:
  CountingOutput(age::Encryptor& encryptor, ProgressState& progress, const CancelToken& cancel)
      : encryptor_(encryptor), progress_(progress), cancel_(cancel) {}

  Status write(std::span<const std::uint8_t> bytes) override {
    if (cancel_.requested()) return fail(std::string(kStopped));
    pause_in_the_middle();
    if (auto written = encryptor_.write(bytes); !written) return written;
    count_progress(progress_, bytes.size());
    return {};
  }
  std::span<std::uint8_t> buffer() override { return encryptor_.buffer(); }
  Status commit(std::size_t bytes) override {
    if (cancel_.requested()) return fail(std::string(kStopped));
    pause_in_the_middle();
    if (auto committed = encryptor_.commit(bytes); !committed) return committed;
    count_progress(progress_, bytes);
    return {};
  }

 private:
  void pause_in_the_middle() {
    if (past_middle_ || progress_.processed < progress_.total / 2) return;
    past_middle_ = true;
    files::pause_here_for_tests("mid-stream");
  }

  age::Encryptor& encryptor_;
  ProgressState& progress_;
  const CancelToken& cancel_;
  bool past_middle_ = false;
};

Status check_inputs_exist(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (!platform::status_of_path(input, platform::Links::follow)) {
      return fail("Input path does not exist: " + input);
    }
  }
  return {};
}

Status refuse_links(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    auto link = find_first_symlink(input);
    if (!link) return fail(staged(kLinkStage, link.error()));
    if (*link) return fail(staged(kLinkStage, symlink_message(**link)));
  }
  return {};
}

Result<std::uint64_t> measure_inputs(const std::vector<std::string>& inputs) {
  std::uint64_t total = 0;
  for (const std::string& input : inputs) {
    auto size = measure_input_size(input);
    if (!size) return fail("stage: measuring input size; " + size.error());
    total = saturating_add(total, *size);
  }
  return total;
}

Result<std::uint64_t> estimate_inputs(const std::vector<std::string>& inputs,
                                      FileIdentity leave_out) {
  std::uint64_t total = 0;
  for (const std::string& input : inputs) {
    auto size = estimate_archive_size(input, leave_out);
    if (!size) return fail("stage: estimating encrypted archive size; " + size.error());
    total = saturating_add(total, *size);
  }
  return saturating_add(total, 1024);
}

Status write_inputs(TarWriter& tar, const std::vector<std::string>& inputs) {
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const std::string& input = inputs[index];
    const auto attributes = platform::status_of_path(input, platform::Links::follow);
    if (!attributes) return fail(staged(kWriteStage, "Input path does not exist: " + input));
    std::optional<std::string> file_name = final_component(input);
    if (!file_name) return fail(staged(kWriteStage, "Invalid file or folder name"));
    std::string name = top_level_name(*file_name, index + 1, inputs.size());
    Status written = attributes->kind == platform::ItemKind::folder ? tar.append_folder(input, name)
                                                                    : tar.append_file(input, name);
    if (!written) return fail(staged(kWriteStage, written.error()));
  }
  return {};
}

constexpr std::string_view kFinishStage = "stage: finishing tar archive; ";

// The archive of the selection, made and read ahead on a second thread while this one
// encrypts it. Every message is the one writing it on one thread would give, in the same
// order: the first failure in archive order, with the stage of the part it happened in.
Status write_archive(ArchiveOutput& out, const CancelToken& cancel,
                     const std::vector<std::string>& inputs, const FileIdentity& leave_out) {
  enum Part : std::size_t { kEntries, kEnd };
  return write_read_ahead(
      out, cancel,
      [&](ArchiveOutput& archive, const std::function<void()>& next_part) -> Status {
        TarWriter tar(archive, leave_out);
        if (auto written = write_inputs(tar, inputs); !written) return fail(written.error());
        next_part();
        if (auto ended = tar.finish(); !ended) return fail(staged(kFinishStage, ended.error()));
        return {};
      },
      [](std::size_t part, const std::string& error) {
        return staged(part == kEntries ? kWriteStage : kFinishStage, error);
      });
}

Result<std::string> encrypt_until_done_or_stopped(const AppHandle& app, const CancelToken& cancel,
                                                  const std::vector<std::string>& input_paths,
                                                  SecretString password,
                                                  const std::optional<std::string>& output_path,
                                                  const std::function<int()>& work_factor,
                                                  std::optional<PartialFile>& partial) {
  // Every check that can refuse the selection runs before anything is created.
  if (input_paths.empty()) return fail("No files or folders selected.");
  if (auto exist = check_inputs_exist(input_paths); !exist) return fail(exist.error());
  if (auto no_links = refuse_links(input_paths); !no_links) return fail(no_links.error());

  // scrypt takes about a second and needs nothing from the steps below, so it runs beside
  // them. Leaving early waits for it, and its keys are wiped unused.
  age::BackgroundKeyDerivation keys(std::move(password), work_factor);
  files::pause_here_for_tests("key-derivation");

  const auto started = std::chrono::steady_clock::now();
  auto input_total = measure_inputs(input_paths);
  if (!input_total) return fail(input_total.error());
  if (cancel.requested()) return fail(std::string(kStopped));

  auto plan = choose_output(input_paths, output_path);
  if (!plan) return fail(plan.error());

  std::string attempted_partial;
  if (plan->final_is_folder) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(plan->final_path) +
                "; " + os_error_text(EISDIR));
  }
  auto created = PartialFile::create(*plan, attempted_partial);
  if (!created) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(attempted_partial) +
                "; " + created.error());
  }
  // From here on, the caller deletes the partial file if this function fails before the
  // rename.
  partial.emplace(std::move(*created));
  auto identity = partial->identity();
  if (!identity) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(partial->path()) +
                "; " + identity.error());
  }

  // The estimate walk is done while scrypt may still be running; a setup failure is still
  // reported before an estimate failure.
  auto progress_total = estimate_inputs(input_paths, *identity);

  // Key derivation cannot be interrupted; a cancel during it takes effect here.
  auto file_keys = keys.wait();
  if (cancel.requested()) return fail(std::string(kStopped));
  if (!file_keys) return fail("Encryption setup failed: " + file_keys.error());
  BackgroundFileSink sink(partial->fd());
  auto encryptor = age::Encryptor::start(sink, std::move(*file_keys));
  if (!encryptor) return fail("Encryption setup failed: " + encryptor.error());

  if (!progress_total) return fail(progress_total.error());

  ProgressState progress = start_progress(app, "Encrypting", *progress_total);
  CountingOutput counted(**encryptor, progress, cancel);
  if (auto archived = write_archive(counted, cancel, input_paths, *identity); !archived) {
    return fail(archived.error());
  }
  finish_progress(progress);

  if (auto sealed = (*encryptor)->finish(); !sealed) {
    return fail("Could not finish encryption: " + sealed.error());
  }
  if (auto flushed = sink.flush(); !flushed) {
    return fail("Could not finish encryption: " + flushed.error());
  }
  // The content reaches the disk before the rename makes it the final file, so a power cut
  // can never leave a short container under the final name.
  if (auto synced = files::sync_file_data(partial->fd()); !synced) {
    return fail("Could not finish encryption: " + synced.error());
  }
  if (auto closed = partial->close(); !closed) {
    return fail("Could not finish encryption: " + closed.error());
  }
  files::pause_here_for_tests("before-rename");
  if (cancel.requested()) return fail(std::string(kStopped));

  auto final_path = partial->move_into_place(*plan);
  if (!final_path) {
    partial->keep();
    return fail("stage: finalizing encrypted output; " + final_path.error());
  }
  // The rename itself is durable once the folder that records it is synced.
  if (auto synced = files::sync_parent_folder(*final_path); !synced) {
    return fail("stage: finalizing encrypted output; " + synced.error());
  }

  const auto written = platform::status_of_path(*final_path, platform::Links::follow);
  if (!written) {
    return fail("stage: reading final encrypted output metadata; " + written.error());
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::uint64_t output_size = written->size;
  const std::string shown_path = to_text_lossy(*final_path);
  logs::append_user_log(app, "Encrypted " + std::to_string(input_paths.size()) +
                                 " item(s), input " + format_size(*input_total) + ", output " +
                                 format_size(output_size) + ", took " + format_duration(elapsed) +
                                 " -> " + escape_controls(shown_path));
  // Partial files of runs that never finished would otherwise sit there unnoticed.
  if (std::string leftovers = files::leftovers_log_line(*final_path); !leftovers.empty()) {
    logs::append_user_log(app, escape_controls(leftovers));
  }
  return shown_path;
}

// Deletes the partial file of a failed run. The failure's own text comes first; when the
// file could not be deleted, it is named after it.
std::string failed_and_removed(std::string failure, PartialFile& partial) {
  const std::string path = partial.path();
  if (auto removed = partial.discard(); !removed) {
    failure += std::string(kPartialCleanupStage) + to_text_lossy(path) + "; " + removed.error();
  }
  return failure;
}

}  // namespace

Result<std::string> encrypt_selection_with_work_factor(
    const AppHandle& app, const std::vector<std::string>& input_paths, SecretString password,
    const std::optional<std::string>& output_path, const std::function<int()>& work_factor) {
  // Registered until the partial file is gone, so a window that waits for this operation
  // waits for its cleanup too.
  const auto operation = app.operations().start();
  const auto started = std::chrono::steady_clock::now();
  std::optional<PartialFile> partial;
  auto outcome = encrypt_until_done_or_stopped(
      app, operation.token(), input_paths, std::move(password), output_path, work_factor, partial);
  if (!outcome && partial) outcome = fail(failed_and_removed(outcome.error(), *partial));
  // A success stands even when a cancel came too late to stop it.
  if (outcome || !operation.token().requested()) return outcome;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::string line = "Encryption of " + std::to_string(input_paths.size()) +
                           " item(s) cancelled after " + format_duration(elapsed);
  // A partial file that could not be deleted holds part of the selection, encrypted: the
  // user is told where it is.
  const std::string& error = outcome.error();
  if (std::size_t at = error.find(kPartialCleanupStage); at != std::string::npos) {
    const std::string left = error.substr(at + kPartialCleanupStage.size());
    logs::append_user_log(app, line + "; the unfinished encrypted file could not be deleted: " +
                                   escape_controls(left));
    return fail(std::string(kEncryptionCancelled) + std::string(kPartialCleanupStage) + left);
  }
  logs::append_user_log(app, line + "; nothing was saved");
  return fail(std::string(kEncryptionCancelled));
}

Result<std::string> encrypt_selection(const AppHandle& app,
                                      const std::vector<std::string>& input_paths,
                                      SecretString password,
                                      const std::optional<std::string>& output_path) {
  return encrypt_selection_with_work_factor(app, input_paths, std::move(password), output_path,
                                            [] { return age::calibrate_work_factor(); });
}

}  // namespace lockmere::encrypt
