/*
 * Turns one encrypted container into a restored folder. The outer function registers a cancellable
 * operation and turns the failure of a cancelled run into one cancellation text; the inner one
 * does the work in stages. It measures and unlocks the input, picks a free folder name, extracts
 * into a partial folder beside that name, flushes it to disk and only then renames it. A failing
 * stage ends the run with its error text. Extraction errors, sync errors and a cancel seen before
 * the rename also start removal of the partial folder through its parent's descriptor, which stays
 * open for that.
 */
#include <chrono>
#include <filesystem>

#include "app/progress.hpp"
#include "common/one_line.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "decrypt/decrypt.hpp"
#include "decrypt/folder_fd.hpp"
#include "decrypt/opened_container.hpp"
#include "decrypt/partial_folder.hpp"
#include "decrypt/restore_archive.hpp"
#include "decrypt/restore_naming.hpp"
#include "files/durable.hpp"
#include "files/partial_leftovers.hpp"
#include "files/test_pause.hpp"
#include "files/write_test.hpp"
#include "logs/logs.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::decrypt {
namespace {

namespace fs = std::filesystem;

// The last component up to its last ".", except that a name without a dot, a name whose
// only dot is its first character, and ".." are taken whole.
std::optional<std::string> file_stem(const fs::path& input) {
  // utf8_of gives the name as bytes, so the dot is searched in the same encoding that the caller
  // later checks for validity.
  const std::string name = platform::utf8_of(input.filename());
  if (name.empty() || name == ".") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return name;
  // For "photos.tar.age" the last dot is at index 10, so the stem is "photos.tar"; ".age" has its
  // dot at 0 and was returned whole above.
  return name.substr(0, dot);
}

// The folder that receives the restore folder: the chosen one, else the container's.
std::optional<fs::path> restore_parent(const fs::path& input,
                                       const std::optional<std::string>& output_dir) {
  if (!counts_as_absent(output_dir ? &*output_dir : nullptr)) {
    return platform::path_from_utf8(*output_dir);
  }
  // A path that ends in a separator, or is a root, names no container, so there is no folder
  // beside it; the caller reports this as an invalid output directory.
  if (!input.has_filename() || input == input.root_path()) return std::nullopt;
  fs::path parent = input.parent_path();
  // A bare "photos.age" has an empty parent path, which stands for the current folder.
  return parent.empty() ? fs::path(".") : parent;
}

Result<std::string> decrypt_until_done_or_stopped(const AppHandle& app, const CancelToken& cancel,
                                                  const std::string& input_path,
                                                  SecretString password,
                                                  const std::optional<std::string>& output_dir) {
  // Measuring comes first because the progress total needs the size, and a missing or empty input
  // then fails before any progress is started.
  auto measured = measure_container(input_path);
  if (!measured) return fail(measured.error());
  const auto started = measured->started;
  const std::uint64_t input_size = measured->size;

  ProgressState progress = start_progress(app, "Decrypting", input_size);
  auto file =
      platform::open_file(platform::path_from_utf8(input_path), platform::FileOpening::read);
  if (!file) return fail("stage: opening encrypted input; " + file.error());
  // The descriptor moves into the container, which owns it from here on. Because unlocking comes
  // before the output folder is looked at, a wrong password is reported ahead of any problem with
  // that folder.
  auto container = unlock_container(std::move(*file), progress, cancel, password);
  if (!container) return fail(container.error());

  const fs::path input = platform::path_from_utf8(input_path);
  auto output_folder = restore_parent(input, output_dir);
  if (!output_folder) return fail("stage: choosing restore folder; invalid output directory");
  if (auto writable = files::check_folder_writable(platform::utf8_of(*output_folder)); !writable) {
    return fail("stage: checking output folder permissions; " + writable.error());
  }

  auto stem = file_stem(input);
  // File names on Linux can be arbitrary bytes, so a stem that is not UTF-8 is refused before a
  // folder name is built from it.
  if (!stem || !is_valid_utf8(*stem)) {
    return fail("stage: creating restore folder name; invalid encrypted file name");
  }
  // The name is only chosen here, not reserved. Another process can still take it during the
  // extraction, and the rename at the end then fails.
  auto final_folder = unique_restore_folder(*output_folder, restore_base_name(*stem));
  if (!final_folder) return fail("stage: choosing unique restore folder; " + final_folder.error());
  const fs::path partial = partial_restore_path(*final_folder);

  auto folder = create_partial_folder(partial);
  if (!folder) return fail(folder.error());
  auto restored_size = restore_archive(*container->decryptor, folder->fd.get(), &cancel);
  if (!restored_size) {
    // The folder's own descriptor is closed before the removal, since an open handle can block
    // deletion on some platforms. The parent's descriptor stays open because the name is resolved
    // against it.
    folder->fd.reset();
    if (auto removed = remove_tree_at(folder->parent_fd.get(), folder->name); !removed) {
      // When the cleanup fails as well, the message carries both errors and the path of what was
      // left behind.
      return fail(restored_size.error() + std::string(kCleanupStage) +
                  to_text_lossy(platform::utf8_of(partial)) + "; " + removed.error());
    }
    return fail(restored_size.error());
  }
  // The reading chain was built on this descriptor's number, so nothing may read through the
  // decryptor after this.
  container->file.reset();

  // Everything restored reaches the disk before the rename shows the folder as complete.
  if (auto synced = files::sync_file_system(folder->fd.get()); !synced) {
    folder->fd.reset();
    remove_tree_at(folder->parent_fd.get(), folder->name);
    return fail("stage: finalizing restored folder; " + synced.error());
  }
  folder->fd.reset();
  files::pause_here_for_tests("before-rename");
  // The last point at which a cancel is honoured. Once the rename has happened the restore counts
  // as done, and a later request changes nothing.
  if (cancel.requested()) {
    remove_tree_at(folder->parent_fd.get(), folder->name);
    return fail(std::string(kStoppedOnRequest));
  }

  // Never replaces or merges into a folder that appeared under the final name meanwhile.
  const std::string final_name = platform::utf8_of(final_folder->filename());
  if (auto moved = move_folder_no_replace(folder->parent_fd.get(), folder->name, final_name);
      !moved) {
    return fail("stage: finalizing restored folder; " + moved.error());
  }
  // The earlier sync covered the contents; the rename is a change to the parent folder, so that
  // folder is flushed too before success is reported.
  if (auto synced = files::sync_folder(folder->parent_fd.get()); !synced) {
    return fail("stage: finalizing restored folder; " + synced.error());
  }

  const std::string final_text = to_text_lossy(platform::utf8_of(*final_folder));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  logs::append_user_log(app, "Decrypted input " + format_size(input_size) + ", restored " +
                                 format_size(*restored_size) + ", took " +
                                 format_duration(elapsed) + " -> " + escape_controls(final_text));
  // Partial folders of runs that never finished may hold decrypted files: name them.
  if (std::string leftovers = files::leftovers_log_line(platform::utf8_of(*final_folder));
      !leftovers.empty()) {
    logs::append_user_log(app, escape_controls(leftovers));
  }
  return final_text;
}

}  // namespace

Result<std::string> decrypt_to_restore_folder(const AppHandle& app, const std::string& input_path,
                                              SecretString password,
                                              const std::optional<std::string>& output_dir) {
  // Registered until the partial folder is gone, so a window that waits for this operation
  // waits for its cleanup too.
  const auto operation = app.operations().start();
  // A failed run returns only its error, so the time shown for a cancelled one comes from this
  // separate clock.
  const auto started = std::chrono::steady_clock::now();
  auto outcome = decrypt_until_done_or_stopped(app, operation.token(), input_path,
                                               std::move(password), output_dir);
  // A success stands even when a cancel came too late to stop it.
  if (outcome || !operation.token().requested()) return outcome;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  logs::append_user_log(app, "Decryption of " + escape_controls(input_path) + " cancelled after " +
                                 format_duration(elapsed) + "; nothing was restored");
  // Replaces whichever stage message the run ended with, so the caller sees a single text for a
  // cancelled run.
  return fail(std::string(kDecryptionCancelled));
}

}  // namespace lockmere::decrypt
