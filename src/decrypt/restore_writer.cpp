#include "decrypt/restore_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.hpp"
#include "decrypt/folder_fd.hpp"

namespace lockmere::decrypt {
namespace {

constexpr mode_t kWritableFileMode = 0666;
constexpr mode_t kReadOnlyFileMode = 0444;

Status clear_write_bits(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_os_error());
  if (::fchmod(fd, info.st_mode & 07555) != 0) return fail(last_os_error());
  return {};
}

}  // namespace

Result<int> RestoreWriter::open_folders(std::span<const std::string> folders, bool create) {
  std::size_t shared = 0;
  while (shared < folders.size() && shared < chain_.size() && chain_[shared] == folders[shared]) {
    ++shared;
  }
  // Keep the open part of the chain down to the shared folder; if that folder itself is
  // no longer open, start again from the destination.
  for (std::size_t drop = chain_.size() - shared; drop > 0 && !kept_.empty(); --drop) {
    kept_.pop_back();
  }
  chain_.resize(kept_.empty() ? 0 : shared);

  for (std::size_t i = chain_.size(); i < folders.size(); ++i) {
    const int parent = kept_.empty() ? destination_fd_ : kept_.back().get();
    auto folder = (create && i >= shared) ? make_and_open_folder_at(parent, folders[i])
                                          : open_folder_at(parent, folders[i]);
    if (!folder) return fail(folder.error());
    chain_.push_back(folders[i]);
    kept_.push_back(std::move(*folder));
    if (kept_.size() > kMaxOpenFolders) kept_.pop_front();
  }
  return kept_.empty() ? destination_fd_ : kept_.back().get();
}

Result<int> RestoreWriter::parent_of(const Components& path) {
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
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const mode_t mode = read_only ? kReadOnlyFileMode : kWritableFileMode;
  UniqueFd file(::openat(*parent, path.back().c_str(), flags, mode));
  if (!file && errno == EEXIST) return std::optional<UniqueFd>();
  if (!file) return fail(last_os_error());
  return std::optional<UniqueFd>(std::move(file));
}

Status RestoreWriter::finish() {
  // In path order, folders that share a parent follow each other and reuse its opening.
  std::sort(read_only_folders_.begin(), read_only_folders_.end(),
            [](const ReadOnlyFolder& a, const ReadOnlyFolder& b) { return a.path < b.path; });
  for (const ReadOnlyFolder& folder : read_only_folders_) {
    auto opened = open_folders(folder.path, false);
    Status made = opened ? clear_write_bits(*opened) : fail(opened.error());
    if (!made) return fail("Could not restore " + folder.entry_path + ": " + made.error());
  }
  chain_.clear();
  kept_.clear();
  return {};
}

}  // namespace lockmere::decrypt
