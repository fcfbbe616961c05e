#include "decrypt/folder_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/os_error.hpp"

namespace lockmere::decrypt {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owns a folder listing; closing it also closes the descriptor it was made from.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::vector<std::string> list_names(int folder_fd) {
  std::vector<std::string> names;
  int listing_fd = ::dup(folder_fd);
  if (listing_fd < 0) return names;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    ::close(listing_fd);
    return names;
  }
  while (dirent* item = ::readdir(dir.get())) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

void remove_contents(int folder_fd) {
  for (const std::string& name : list_names(folder_fd)) {
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) continue;
    // Anything unlink refuses may be a folder: empty it and remove it.
    remove_tree_at(folder_fd, name);
  }
}

}  // namespace

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name) {
  UniqueFd fd(::openat(parent_fd, name.c_str(), kFolderOpenFlags));
  if (!fd) return fail(last_os_error());
  return fd;
}

Result<UniqueFd> make_and_open_folder_at(int parent_fd, const std::string& name) {
  if (::mkdirat(parent_fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(last_os_error());
  }
  return open_folder_at(parent_fd, name);
}

void remove_tree_at(int parent_fd, const std::string& name) {
  UniqueFd folder(::openat(parent_fd, name.c_str(), kFolderOpenFlags));
  if (folder) {
    // A read-only folder refuses to have its entries removed: give write access back
    // before emptying it.
    struct stat info {};
    if (::fstat(folder.get(), &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
      ::fchmod(folder.get(), (info.st_mode & 07777) | S_IRWXU);
    }
    remove_contents(folder.get());
    folder.reset();
    ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    return;
  }
  ::unlinkat(parent_fd, name.c_str(), 0);
}

void remove_tree(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return;
  remove_tree_at(parent_fd.get(), path.filename().native());
}

}  // namespace lockmere::decrypt
