/*
 * Makes an owner-only folder and checks that a path leads to a folder.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/private_folder.hpp"

namespace lockmere::platform {

Result<bool> create_owner_only_folder(const std::filesystem::path& folder) {
  // The umask can only take bits away from 0700, so group and others gain no access.
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(errno_error_text(errno));
}

Status require_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(errno_error_text(errno));
  // stat succeeded and left no error to report, so ENOTDIR supplies the message.
  if (!S_ISDIR(info.st_mode)) return fail(errno_error_text(ENOTDIR));
  return {};
}

}  // namespace lockmere::platform
