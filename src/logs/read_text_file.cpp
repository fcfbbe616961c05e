#include "logs/read_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace lockmere::logs {

Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>();

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error());

  std::string content;
  if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  if (!is_valid_utf8(content)) return fail(std::string(kInvalidUtf8Text));
  return std::optional<std::string>(std::move(content));
}

}  // namespace lockmere::logs
