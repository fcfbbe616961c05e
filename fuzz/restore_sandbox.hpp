#pragma once

// One temporary folder per fuzzing process, reused for every input: each restore's partial
// folder is created in root/out/ and removed again. After each input the sandbox checks what
// the restore left behind and empties itself. The working folder is watched too, since a
// stray relative write would land there (it stays where it is: the fuzzer's own paths may
// be relative to it).

#include <set>
#include <string>

#include "common/unique_fd.hpp"

namespace lockmere::fuzz {

class RestoreSandbox {
 public:
  RestoreSandbox();
  ~RestoreSandbox();
  RestoreSandbox(const RestoreSandbox&) = delete;
  RestoreSandbox& operator=(const RestoreSandbox&) = delete;

  // The partial folder's path for the next restore.
  std::string partial_path() const { return root_ + "/out/" + kPartialName; }

  // After a failed restore (and its cleanup): nothing is left anywhere in the sandbox.
  void check_after_failure() const;

  // After a successful restore: the partial folder is the only new item, nothing below it
  // is a link or anything but a folder or a plain file, and every name read back passes the
  // entry checks again without two of them colliding. Then the folder is removed.
  void check_and_clear_after_success() const;

 private:
  static constexpr const char* kPartialName = "restored.partial";

  void check_only_expected_items(bool partial_expected) const;

  std::string root_;
  UniqueFd out_fd_;
  std::set<std::string> working_folder_names_;
};

}  // namespace lockmere::fuzz
