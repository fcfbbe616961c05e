/*
 * Creates folders and files relative to open folder descriptors, starting from the destination.
 * The folders opened for one entry stay open for the next, so neighbouring entries reopen little:
 * chain_ holds the names of the current path and kept_ the descriptors of its deepest part.
 * Read-only folders are only noted as they are made and get their attribute in the finishing step,
 * after the entries below them have been written.
 */
#include "decrypt/restore_writer.hpp"

#include <algorithm>

#include "decrypt/folder_fd.hpp"
#include "platform/folder_at.hpp"

namespace lockmere::decrypt {
Result<int> RestoreWriter::open_folders(std::span<const std::string> folders, bool create) {
  // With a/b/c open and a/b/d wanted, shared is 2: c is dropped and d is opened below b.
  std::size_t shared = 0;
  while (shared < folders.size() && shared < chain_.size() && chain_[shared] == folders[shared]) {
    ++shared;
  }
  // Keep the open part of the chain down to the shared folder; if that folder itself is
  // no longer open, start again from the destination.
  for (std::size_t drop = chain_.size() - shared; drop > 0 && !kept_.empty(); --drop) {
    kept_.pop_back();
  }
  // The last name in chain_ must belong to the last descriptor in kept_, or the next folder would
  // be opened below the wrong parent.
  chain_.resize(kept_.empty() ? 0 : shared);

  for (std::size_t i = chain_.size(); i < folders.size(); ++i) {
    const int parent = kept_.empty() ? destination_fd_ : kept_.back().get();
    // The first `shared` folders were opened before, so they are reopened but not made again.
    auto folder = (create && i >= shared) ? make_and_open_folder_at(parent, folders[i])
                                          : open_folder_at(parent, folders[i]);
    if (!folder) return fail(folder.error());
    chain_.push_back(folders[i]);
    kept_.push_back(std::move(*folder));
    // Closes the outermost descriptor but keeps its name in chain_, so a deep path holds a bounded
    // number open.
    if (kept_.size() > kMaxOpenFolders) kept_.pop_front();
  }
  return kept_.empty() ? destination_fd_ : kept_.back().get();
}

Result<int> RestoreWriter::parent_of(const Components& path) {
  // The path needs at least one component, as size() - 1 would wrap round on an empty one.
  return open_folders(std::span(path).first(path.size() - 1), true);
}

Status RestoreWriter::make_folder(const Components& path, bool read_only,
                                  std::string_view entry_path) {
  auto parent = parent_of(path);
  if (!parent) return fail(parent.error());
  auto folder = make_and_open_folder_at(*parent, path.back());
  if (!folder) return fail(folder.error());
  if (read_only) read_only_folders_.push_back({path, std::string(entry_path)});
  return {};
}

Result<std::optional<UniqueFd>> RestoreWriter::create_file(const Components& path, bool read_only) {
  auto parent = parent_of(path);
  if (!parent) return fail(parent.error());
  return platform::create_new_file_at(*parent, path.back(), read_only);
}

Status RestoreWriter::finish() {
  // In path order, folders that share a parent follow each other and reuse its opening.
  std::sort(read_only_folders_.begin(), read_only_folders_.end(),
            [](const ReadOnlyFolder& a, const ReadOnlyFolder& b) { return a.path < b.path; });
  for (const ReadOnlyFolder& folder : read_only_folders_) {
    // With create false, a folder that has gone missing is a failure and is not made anew.
    auto opened = open_folders(folder.path, false);
    Status made = opened ? platform::make_folder_read_only(*opened) : fail(opened.error());
    if (!made) return fail("Could not restore " + folder.entry_path + ": " + made.error());
  }
  chain_.clear();
  kept_.clear();
  return {};
}

}  // namespace lockmere::decrypt
