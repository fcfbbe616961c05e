#include "decrypt/restore_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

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

Result<int> RestoreWriter::parent_of(const Components& path) {
  const std::size_t depth = path.size() - 1;
  std::size_t shared = 0;
  while (shared < depth && shared < open_names_.size() && open_names_[shared] == path[shared]) {
    ++shared;
  }
  open_names_.resize(shared);
  open_fds_.resize(shared);
  for (std::size_t i = shared; i < depth; ++i) {
    int parent = open_fds_.empty() ? destination_fd_ : open_fds_.back().get();
    auto folder = make_and_open_folder_at(parent, path[i]);
    if (!folder) return fail(folder.error());
    open_names_.push_back(path[i]);
    open_fds_.push_back(std::move(*folder));
  }
  return open_fds_.empty() ? destination_fd_ : open_fds_.back().get();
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
  open_names_.clear();
  open_fds_.clear();
  for (const ReadOnlyFolder& folder : read_only_folders_) {
    int parent = destination_fd_;
    std::vector<UniqueFd> chain;
    Status made;
    for (const std::string& name : folder.path) {
      auto opened = open_folder_at(parent, name);
      if (!opened) {
        made = fail(opened.error());
        break;
      }
      parent = opened->get();
      chain.push_back(std::move(*opened));
    }
    if (made) made = clear_write_bits(parent);
    if (!made) return fail("Could not restore " + folder.entry_path + ": " + made.error());
  }
  return {};
}

}  // namespace lockmere::decrypt
