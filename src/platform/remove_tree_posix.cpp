#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/first_failure.hpp"
#include "platform/remove_tree.hpp"

namespace lockmere::platform {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owns a folder listing; closing it also closes the descriptor it was made from.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a folder, without "." and "..".
Result<std::vector<std::string>> list_names(int folder_fd) {
  int listing_fd = ::dup(folder_fd);
  if (listing_fd < 0) return fail(errno_error_text(errno));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    Status failed = fail(errno_error_text(errno));
    ::close(listing_fd);
    return fail(failed.error());
  }
  // fdopendir shares the file position with folder_fd's other duplicates; start over.
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  errno = 0;
  while (dirent* item = ::readdir(dir.get())) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  if (errno != 0) return fail(errno_error_text(errno));
  return names;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Result<Identity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno_error_text(errno));
  return Identity{info.st_dev, info.st_ino};
}

// One folder on the way down a removal: its name in the folder above, what it is, and
// the names in it still to remove (taken from the back).
struct RemovalLevel {
  std::string name;
  Identity identity;
  std::vector<std::string> pending;
};

// Makes the folder open in `fd` writable and searchable for its owner (a read-only folder
// refuses to have its entries removed) and lists it.
Result<RemovalLevel> enter(int fd, std::string name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno_error_text(errno));
  if ((info.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
  auto names = list_names(fd);
  if (!names) return fail(names.error());
  return RemovalLevel{std::move(name), Identity{info.st_dev, info.st_ino}, std::move(*names)};
}

// The folder levels[0..depth] below `top_fd`, reopened by name from the top, each step
// checked to be the folder met on the way down.
Result<UniqueFd> reopen_from_top(int top_fd, const std::vector<RemovalLevel>& levels) {
  UniqueFd current;
  int parent = top_fd;
  for (const RemovalLevel& level : levels) {
    UniqueFd next(::openat(parent, level.name.c_str(), kFolderOpenFlags));
    if (!next) return fail(errno_error_text(errno));
    auto identity = identity_of(next.get());
    if (!identity) return fail(identity.error());
    if (!(*identity == level.identity)) return fail(errno_error_text(ESTALE));
    current = std::move(next);
    parent = current.get();
  }
  return current;
}

// The folder above the current one: ".." when it is still the folder the removal came
// down through (nothing moved meanwhile), else found again by name from the top.
Result<UniqueFd> open_parent_level(int current_fd, int top_fd,
                                   const std::vector<RemovalLevel>& levels) {
  UniqueFd up(::openat(current_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (up) {
    auto identity = identity_of(up.get());
    if (identity && *identity == levels.back().identity) return up;
  }
  return reopen_from_top(top_fd, levels);
}

}  // namespace

Status remove_tree_at(int parent_fd, const std::string& name) {
  if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  const int unlink_error = errno;
  UniqueFd current(::openat(parent_fd, name.c_str(), kFolderOpenFlags));
  if (!current) return fail(name + ": " + errno_error_text(unlink_error));

  // Walks the tree depth first without recursion. Only the folder being emptied is open
  // (plus one while moving up or down), so neither the depth of the tree nor the
  // descriptor limit bounds what can be removed; what is left to do lives on the heap.
  FirstFailure failure;
  std::vector<RemovalLevel> levels;
  auto entered = enter(current.get(), name);
  if (!entered) return fail(name + ": " + entered.error());
  levels.push_back(std::move(*entered));
  while (!levels.empty()) {
    RemovalLevel& level = levels.back();
    if (!level.pending.empty()) {
      const std::string item = std::move(level.pending.back());
      level.pending.pop_back();
      if (::unlinkat(current.get(), item.c_str(), 0) == 0 || errno == ENOENT) continue;
      const int error = errno;
      UniqueFd child(::openat(current.get(), item.c_str(), kFolderOpenFlags));
      if (!child) {
        failure.note(item, errno_error_text(error));
        continue;
      }
      auto below = enter(child.get(), item);
      if (below) {
        levels.push_back(std::move(*below));
      } else {
        // Nothing in it can be removed; it is still left the way it came in.
        failure.note(item, below.error());
        auto identity = identity_of(child.get());
        levels.push_back({item, identity.value_or(Identity{}), {}});
      }
      current = std::move(child);
      continue;
    }

    // Everything inside is gone (or has failed): go up and remove the folder itself.
    const std::string done = std::move(level.name);
    levels.pop_back();
    if (levels.empty()) {
      current.reset();
      if (::unlinkat(parent_fd, done.c_str(), AT_REMOVEDIR) != 0) {
        failure.note(done, errno_error_text(errno));
      }
      break;
    }
    auto up = open_parent_level(current.get(), parent_fd, levels);
    if (!up) {
      failure.note(done, up.error());
      break;
    }
    current = std::move(*up);
    if (::unlinkat(current.get(), done.c_str(), AT_REMOVEDIR) != 0) {
      failure.note(done, errno_error_text(errno));
    }
  }
  if (!failure.text.empty()) return fail(failure.text);
  return {};
}

Status remove_empty_folder_at(int parent_fd, const std::string& name) {
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return fail(errno_error_text(errno));
  return {};
}

}  // namespace lockmere::platform
