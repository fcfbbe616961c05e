#pragma once

// Reading the names in an open folder, with the kind of each item where the listing itself
// tells it (POSIX: the entry's d_type; Windows: the entry's attributes and reparse tag,
// a name-surrogate reparse point counting as a link). The folder stays open while it is
// read, so attributes can be read relative to it (status_at).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "platform/item_status.hpp"

namespace lockmere::platform {

struct FolderEntry {
  std::string name;              // UTF-8 on Windows; the bytes the file system holds on POSIX
  std::optional<ItemKind> kind;  // none where the file system does not tell
};

class FolderEntries {
 public:
  // Takes over the open folder. Fails with the system's message.
  static Result<FolderEntries> open(UniqueFd folder);

  FolderEntries(FolderEntries&&) noexcept;
  FolderEntries& operator=(FolderEntries&&) noexcept;
  ~FolderEntries();

  // The open folder, for reading its items' attributes.
  int folder_fd() const;

  // The next entry in the order the system returns them, "." and ".." left out; none at
  // the end. Fails with the system's message.
  Result<std::optional<FolderEntry>> next();

 private:
  struct State;
  explicit FolderEntries(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lockmere::platform
