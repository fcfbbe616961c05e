#pragma once

// A folder that really refuses changes, even to root: the file system's immutable flag
// (nothing can be created or deleted) or its append-only flag (files can be created but not
// deleted). Cleared again when the guard goes out of scope.

#include <filesystem>
#include <string>

#include "support/run_process.hpp"

namespace lockmere::test {

class FolderFlag {
 public:
  // flag is "i" (immutable) or "a" (append-only).
  FolderFlag(std::filesystem::path folder, std::string flag)
      : folder_(std::move(folder)), flag_(std::move(flag)) {
    set_ = run_process({"chattr", "+" + flag_, folder_.string()}).exit_code == 0;
  }
  FolderFlag(const FolderFlag&) = delete;
  FolderFlag& operator=(const FolderFlag&) = delete;
  ~FolderFlag() {
    if (set_) run_process({"chattr", "-" + flag_, folder_.string()});
  }
  // False where the file system or the privileges do not allow the flag.
  bool set() const { return set_; }

 private:
  std::filesystem::path folder_;
  std::string flag_;
  bool set_ = false;
};

}  // namespace lockmere::test
