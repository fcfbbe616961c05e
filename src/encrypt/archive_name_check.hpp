#pragma once

// The restore refuses an archive whose names would not survive every common file system.
// Running the same checks over the names a selection would get in its archive tells the
// user before encrypting that the backup could not be restored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace lockmere::encrypt {

class ArchiveNameCheck {
 public:
  // Checks one archive name as the restore would check that entry, in archive order:
  // its path components first, then whether it collides with a name seen before.
  void check(std::string_view archive_name);

  std::uint64_t refused_count() const { return refused_count_; }

  // The warning for the page: how many names would be refused, and the first of them with
  // the restore's reason. None when every name passed.
  std::optional<std::string> warning() const;

 private:
  std::unordered_set<std::string> seen_keys_;
  std::uint64_t refused_count_ = 0;
  std::string first_refusal_;  // the restore's message for the first refused name
};

}  // namespace lockmere::encrypt
