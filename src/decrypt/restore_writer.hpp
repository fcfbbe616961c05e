#pragma once

// Creates restored folders and files below the destination folder through descriptors
// only. Keeps the chain of folders of the previous entry open, since archives list a
// folder's contents together.

#include <optional>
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
  // The open folder that holds path[0..n-1), creating missing folders on the way.
  Result<int> parent_of(const Components& path);

  int destination_fd_;
  Components open_names_;           // the folder chain currently open, from the top
  std::vector<UniqueFd> open_fds_;  // open_fds_[i] is the folder open_names_[0..i]
  struct ReadOnlyFolder {
    Components path;
    std::string entry_path;
  };
  std::vector<ReadOnlyFolder> read_only_folders_;
};

}  // namespace lockmere::decrypt
