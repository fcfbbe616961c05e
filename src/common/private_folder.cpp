/*
 * Creates a folder path one prefix at a time, so that each missing parent is also made with mode
 * 0700, then checks that the path is a directory.
 */
#include "common/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.hpp"

namespace lockmere {

Status create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : folder.lexically_normal()) {
    if (part.empty()) continue;  // the empty name after a trailing slash
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(last_os_error());
  }
  // mkdir reports EEXIST for a plain file too, so the kind is checked here; stat follows links, so
  // a link to a directory passes.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(last_os_error());
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

}  // namespace lockmere
