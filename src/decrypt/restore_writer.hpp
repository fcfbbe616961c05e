#pragma once

// Creates restored folders and files below the destination folder through descriptors
// only. Keeps the deepest folders of the previous entry's chain open, since archives list
// a folder's contents together; a bounded number of them, so that no depth of tree runs
// out of descriptors. A folder no longer open is opened again from the nearest one kept.

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::decrypt {

using Components = std::vector<std::string>;

class RestoreWriter {
 public:
  explicit RestoreWriter(int destination_fd) : destination_fd_(destination_fd) {}

  // Creates the folder (an existing folder is fine) and its missing parents.
  // `entry_path` names it in a later failure of finish().
  Status make_folder(const Components& path, bool read_only, std::string_view entry_path);

  // Creates the file as a new file, with its missing parents, and returns it open for
  // writing; a read-only file is created read-only. Returns nothing when the name is
  // taken: inside a folder this restore created, only an earlier entry can be there,
  // under a name the file system takes for the same, and that file is left as it is.
  Result<std::optional<UniqueFd>> create_file(const Components& path, bool read_only);

  // Makes the folders restored as read-only read-only. Done last: a read-only folder
  // would refuse the entries that are restored into it. Fails with
  // "Could not restore {path}: {error}".
  Status finish();

 private:
  static constexpr std::size_t kMaxOpenFolders = 32;

  // The folder folders[0..n) below the destination, open; missing folders are created
  // when `create`.
  Result<int> open_folders(std::span<const std::string> folders, bool create);
  // The open folder that holds path[0..n-1), creating missing folders on the way.
  Result<int> parent_of(const Components& path);

  int destination_fd_;
  Components chain_;           // the folders last opened, from the top
  std::deque<UniqueFd> kept_;  // the deepest of them: kept_.back() is all of chain_
  struct ReadOnlyFolder {
    Components path;
    std::string entry_path;
  };
  std::vector<ReadOnlyFolder> read_only_folders_;
};

}  // namespace lockmere::decrypt
