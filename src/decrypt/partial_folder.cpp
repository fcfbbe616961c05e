#include "decrypt/partial_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "decrypt/folder_fd.hpp"

namespace lockmere::decrypt {

Result<PartialFolder> create_partial_folder(const std::filesystem::path& partial) {
  auto failure = [&](const std::string& error) {
    return fail("stage: creating partial restore folder " + to_text_lossy(partial.native()) + "; " +
                error);
  };
  PartialFolder folder;
  folder.name = partial.filename().native();
  std::filesystem::path parent = partial.parent_path();
  folder.parent_fd.reset(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.parent_fd) return failure(last_os_error());
  // A plain mkdir of the last component: it fails on any existing name.
  if (::mkdirat(folder.parent_fd.get(), folder.name.c_str(), 0777) != 0) {
    return failure(last_os_error());
  }
  auto opened = open_folder_at(folder.parent_fd.get(), folder.name);
  if (!opened) {
    ::unlinkat(folder.parent_fd.get(), folder.name.c_str(), AT_REMOVEDIR);
    return failure(opened.error());
  }
  folder.fd = std::move(*opened);
  return folder;
}

}  // namespace lockmere::decrypt
