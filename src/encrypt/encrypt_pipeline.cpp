#include "encrypt/encrypt_pipeline.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "age/age.hpp"
#include "age/key_derivation.hpp"
#include "app/progress.hpp"
#include "common/os_error.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "encrypt/encrypt.hpp"
#include "encrypt/output_choice.hpp"
#include "encrypt/output_file.hpp"
#include "encrypt/selection_walks.hpp"
#include "encrypt/tar_writer.hpp"
#include "files/background_file_sink.hpp"
#include "files/folder_size.hpp"
#include "files/path_names.hpp"
#include "logs/logs.hpp"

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

// The archive's bytes go whole into the encryptor, and each accepted write counts towards
// the progress shown to the page.
class CountingOutput final : public ArchiveOutput {
 public:
  CountingOutput(age::Encryptor& encryptor, ProgressState& progress)
      : encryptor_(encryptor), progress_(progress) {}

  Status write(std::span<const std::uint8_t> bytes) override {
    if (auto written = encryptor_.write(bytes); !written) return written;
    count_progress(progress_, bytes.size());
    return {};
  }
  std::span<std::uint8_t> buffer() override { return encryptor_.buffer(); }
  Status commit(std::size_t bytes) override {
    if (auto committed = encryptor_.commit(bytes); !committed) return committed;
    count_progress(progress_, bytes);
    return {};
  }

 private:
  age::Encryptor& encryptor_;
  ProgressState& progress_;
};

Status check_inputs_exist(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat attributes {};
    if (::stat(input.c_str(), &attributes) != 0) return fail("Input path does not exist: " + input);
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
    struct stat attributes {};
    if (::stat(input.c_str(), &attributes) != 0) {
      return fail(staged(kWriteStage, "Input path does not exist: " + input));
    }
    std::optional<std::string> file_name = final_component(input);
    if (!file_name) return fail(staged(kWriteStage, "Invalid file or folder name"));
    std::string name = top_level_name(*file_name, index + 1, inputs.size());
    Status written =
        S_ISDIR(attributes.st_mode) ? tar.append_folder(input, name) : tar.append_file(input, name);
    if (!written) return fail(staged(kWriteStage, written.error()));
  }
  return {};
}

}  // namespace

Result<std::string> encrypt_selection_with_work_factor(
    const AppHandle& app, const std::vector<std::string>& input_paths, SecretString password,
    const std::optional<std::string>& output_path, const std::function<int()>& work_factor) {
  // Every check that can refuse the selection runs before anything is created.
  if (input_paths.empty()) return fail("No files or folders selected.");
  if (auto exist = check_inputs_exist(input_paths); !exist) return fail(exist.error());
  if (auto no_links = refuse_links(input_paths); !no_links) return fail(no_links.error());

  // scrypt takes about a second and needs nothing from the steps below, so it runs beside
  // them. Leaving early waits for it, and its keys are wiped unused.
  age::BackgroundKeyDerivation keys(std::move(password), work_factor);

  const auto started = std::chrono::steady_clock::now();
  auto input_total = measure_inputs(input_paths);
  if (!input_total) return fail(input_total.error());

  auto plan = choose_output(input_paths, output_path);
  if (!plan) return fail(plan.error());

  std::string attempted_partial;
  if (plan->final_is_folder) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(plan->final_path) +
                "; " + os_error_text(EISDIR));
  }
  auto partial = PartialFile::create(*plan, attempted_partial);
  if (!partial) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(attempted_partial) +
                "; " + partial.error());
  }
  // From here on, leaving this function before the rename deletes the partial file.
  auto identity = partial->identity();
  if (!identity) {
    return fail("stage: creating partial encrypted output " + to_text_lossy(partial->path()) +
                "; " + identity.error());
  }

  // The estimate walk is done while scrypt may still be running; a setup failure is still
  // reported before an estimate failure.
  auto progress_total = estimate_inputs(input_paths, *identity);

  auto file_keys = keys.wait();
  if (!file_keys) return fail("Encryption setup failed: " + file_keys.error());
  BackgroundFileSink sink(partial->fd());
  auto encryptor = age::Encryptor::start(sink, std::move(*file_keys));
  if (!encryptor) return fail("Encryption setup failed: " + encryptor.error());

  if (!progress_total) return fail(progress_total.error());

  ProgressState progress = start_progress(app, "Encrypting", *progress_total);
  CountingOutput counted(**encryptor, progress);
  TarWriter tar(counted, *identity);
  if (auto written = write_inputs(tar, input_paths); !written) return fail(written.error());
  if (auto ended = tar.finish(); !ended) {
    return fail("stage: finishing tar archive; " + ended.error());
  }
  finish_progress(progress);

  if (auto sealed = (*encryptor)->finish(); !sealed) {
    return fail("Could not finish encryption: " + sealed.error());
  }
  if (auto flushed = sink.flush(); !flushed) {
    return fail("Could not finish encryption: " + flushed.error());
  }
  if (auto closed = partial->close(); !closed) {
    return fail("Could not finish encryption: " + closed.error());
  }

  auto final_path = partial->move_into_place(*plan);
  if (!final_path) {
    partial->keep();
    return fail("stage: finalizing encrypted output; " + final_path.error());
  }

  struct stat written {};
  if (::stat(final_path->c_str(), &written) != 0) {
    return fail("stage: reading final encrypted output metadata; " + last_os_error());
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::uint64_t output_size =
      written.st_size > 0 ? static_cast<std::uint64_t>(written.st_size) : 0;
  const std::string shown_path = to_text_lossy(*final_path);
  logs::append_user_log(app, "Encrypted " + std::to_string(input_paths.size()) +
                                 " item(s), input " + format_size(*input_total) + ", output " +
                                 format_size(output_size) + ", took " + format_duration(elapsed) +
                                 " -> " + shown_path);
  return shown_path;
}

Result<std::string> encrypt_selection(const AppHandle& app,
                                      const std::vector<std::string>& input_paths,
                                      SecretString password,
                                      const std::optional<std::string>& output_path) {
  return encrypt_selection_with_work_factor(app, input_paths, std::move(password), output_path,
                                            [] { return age::calibrate_work_factor(); });
}

}  // namespace lockmere::encrypt
