/*
 * Checks by listing folders and comparing name sets, aborting the process on the first difference.
 * The constructor makes the root and its out folder, keeps a descriptor on out and records the
 * working folder's names as the baseline for later comparisons. After a restore, both public
 * checks go through check_only_expected_items; the success path then walks the tree, deletes it
 * and runs the same comparison again, so the next input starts from an empty out folder.
 */
#include "restore_sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/utf8.hpp"
#include "decrypt/folder_fd.hpp"
#include "names/entry_path.hpp"
#include "fuzz_check.hpp"

namespace lockmere::fuzz {
namespace {

// The names in an open folder, without "." and "..". The descriptor stays open.
std::set<std::string> folder_names(int folder_fd) {
  // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over.
  // Duplicates share one read position, which an earlier listing leaves at the end; without the
  // rewind, a second listing of out_fd_ would come back empty.
  const int copy = ::dup(folder_fd);
  LOCKMERE_FUZZ_CHECK(copy >= 0);
  DIR* dir = ::fdopendir(copy);
  LOCKMERE_FUZZ_CHECK(dir != nullptr);
  ::rewinddir(dir);
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

std::set<std::string> folder_names(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  LOCKMERE_FUZZ_CHECK(fd);
  return folder_names(fd.get());
}

// Walks the restored tree through descriptors and checks every item as described in
// check_and_clear_after_success.
void check_tree(int folder_fd, const std::string& prefix, std::unordered_set<std::string>& keys) {
  for (const std::string& name : folder_names(folder_fd)) {
    // With prefix "a" and name "b" the path is "a/b"; at the top level it is just "b".
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    LOCKMERE_FUZZ_CHECK(is_valid_utf8(path));
    auto checked = names::validate_entry_path(path);
    LOCKMERE_FUZZ_CHECK(checked.has_value());
    LOCKMERE_FUZZ_CHECK(checked->components.back() == name);
    // The set is shared by the whole recursion, so a key repeated in any folder makes insert
    // return false and aborts.
    LOCKMERE_FUZZ_CHECK(keys.insert(checked->collision_key).second);

    struct stat info {};
    LOCKMERE_FUZZ_CHECK(::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0);
    LOCKMERE_FUZZ_CHECK(!S_ISLNK(info.st_mode));
    LOCKMERE_FUZZ_CHECK(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
    if (S_ISREG(info.st_mode)) {
      // A count above one means the file has another hard link somewhere.
      LOCKMERE_FUZZ_CHECK(info.st_nlink == 1);
      continue;
    }
    UniqueFd child(
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    LOCKMERE_FUZZ_CHECK(child);
    check_tree(child.get(), path, keys);
  }
}

}  // namespace

RestoreSandbox::RestoreSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real path.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lockmere-fuzz-restore.XXXXXX";
  LOCKMERE_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  root_ = pattern;
  LOCKMERE_FUZZ_CHECK(::mkdir((root_ + "/out").c_str(), 0700) == 0);
  out_fd_ = UniqueFd(::open((root_ + "/out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  LOCKMERE_FUZZ_CHECK(out_fd_);
  working_folder_names_ = folder_names(".");
}

RestoreSandbox::~RestoreSandbox() {
  decrypt::remove_tree(root_);
}

void RestoreSandbox::check_only_expected_items(bool partial_expected) const {
  LOCKMERE_FUZZ_CHECK(folder_names(root_) == std::set<std::string>{"out"});
  LOCKMERE_FUZZ_CHECK(folder_names(".") == working_folder_names_);
  const std::set<std::string> expected =
      partial_expected ? std::set<std::string>{kPartialName} : std::set<std::string>{};
  LOCKMERE_FUZZ_CHECK(folder_names(out_fd_.get()) == expected);
}

void RestoreSandbox::check_after_failure() const {
  check_only_expected_items(false);
}

void RestoreSandbox::check_and_clear_after_success() const {
  check_only_expected_items(true);
  struct stat info {};
  LOCKMERE_FUZZ_CHECK(::fstatat(out_fd_.get(), kPartialName, &info, AT_SYMLINK_NOFOLLOW) == 0);
  LOCKMERE_FUZZ_CHECK(S_ISDIR(info.st_mode));
  UniqueFd partial(
      ::openat(out_fd_.get(), kPartialName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  LOCKMERE_FUZZ_CHECK(partial);
  std::unordered_set<std::string> keys;
  check_tree(partial.get(), "", keys);
  partial.reset();
  // The result is not examined here; leftovers show up in the next check.
  decrypt::remove_tree_at(out_fd_.get(), kPartialName);
  check_only_expected_items(false);
}

}  // namespace lockmere::fuzz
