#include "logs/append_file.hpp"

#include <fcntl.h>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "common/write_all.hpp"

namespace lockmere::logs {

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return fail(last_os_error());
  Status written = write_all(fd.get(), bytes);
  if (!written) return written;
  if (fd.close() != 0) return fail(last_os_error());
  return {};
}

}  // namespace lockmere::logs
