#pragma once

// An input that passes every check made before archiving and then fails while it is read.

#include <filesystem>
#include <string>

#include "support/held_open_file.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

// An input that passes every check made before archiving and then fails while it is read:
// on Linux a kernel file that claims size 0 and then holds data; on Windows a file of its
// own in `folder` that another program holds open without sharing.
#ifdef _WIN32
inline std::string failing_input_path(const std::filesystem::path& folder) {
  write_file(folder / "locked.txt", "locked");
  return (folder / "locked.txt").string();
}
#else
inline std::string failing_input_path(const std::filesystem::path&) {
  return "/proc/version";
}
#endif

class FailingInput {
 public:
  explicit FailingInput(const std::filesystem::path& folder)
      : path_(failing_input_path(folder)), lock_(path_, Sharing::kNothing) {}
  const std::string& path() const { return path_; }
  // Whether `error` is the archive step's failure on this input, which the message shows as
  // `shown` (with the home folder of the process that wrote it as "~"): the whole text on
  // Linux; on Windows the same start, then the system's own message.
  bool is_its_failure(const std::string& error, const std::string& shown) const {
    const std::string stage = "stage: writing input files to encrypted archive; ";
#ifdef _WIN32
    const std::string start = stage + "Could not open " + shown + ": ";
    return error.starts_with(start) && error.size() > start.size();
#else
    return error == stage + "File changed size while it was being archived: " + shown;
#endif
  }
  bool ready() const {
#ifdef _WIN32
    return lock_.held();
#else
    return true;
#endif
  }

 private:
  std::string path_;
  HeldOpenFile lock_;
};

}  // namespace lockmere::test
