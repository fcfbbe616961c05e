/*
 * Creates and renames files by path, keeping a taken name apart from a real failure: an empty
 * optional or false means the name exists, while an error carries the system's text.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/path_rename.hpp"

namespace lockmere::platform {

Result<std::optional<UniqueFd>> create_new_file(const std::string& path) {
  // O_EXCL makes the check and the creation one step, and it refuses a symbolic link too, even a
  // dangling one.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd) return std::optional<UniqueFd>(std::move(fd));
  if (errno == EEXIST) return std::optional<UniqueFd>();
  return fail(errno_error_text(errno));
}

Status rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_error_text(errno));
  return {};
}

Result<bool> rename_if_free(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // A hard link never replaces either; the old name is dropped once the new one exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
  }
  // errno comes from renameat2 or, when the fallback ran, from link, so both ways report a taken
  // name as false.
  if (errno == EEXIST) return false;
  return fail(errno_error_text(errno));
}

std::string name_exists_text() {
  return errno_error_text(EEXIST);
}

}  // namespace lockmere::platform
