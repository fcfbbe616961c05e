#include "files/durable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "platform/disk.hpp"

namespace lockmere::files {
namespace {

// A sync interrupted by a signal has not failed; it is simply asked again.
template <typename Sync>
Status retry_interrupted(Sync sync) {
  while (sync() != 0) {
    if (errno != EINTR) return fail(last_os_error());
  }
  return {};
}

}  // namespace

Status sync_file_data(int fd) {
  return platform::flush_file_data(fd);
}

Status sync_folder(int folder_fd) {
  return retry_interrupted([folder_fd] { return ::fsync(folder_fd); });
}

Status sync_parent_folder(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  UniqueFd folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(last_os_error());
  return sync_folder(folder.get());
}

Status sync_file_system(int fd) {
  return retry_interrupted([fd] { return ::syncfs(fd); });
}

}  // namespace lockmere::files
