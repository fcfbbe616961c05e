#pragma once

// A file the test holds open the way another program would, for as long as the object lives.

#include <filesystem>

namespace lockmere::test {

// What others may do with a held file. Windows decides this when a file is opened; POSIX
// has no such holds.
enum class Sharing {
  // Nobody else may open it, not even to read it: a program that locks its file.
  kNothing,
  // Others may read and write it, but nothing can delete or rename it.
  kReadAndWrite,
};

class HeldOpenFile {
 public:
  HeldOpenFile(const std::filesystem::path& path, Sharing sharing);
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;
  ~HeldOpenFile();
  // Whether the file is held: false when Windows would not open it, and always on POSIX.
  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace lockmere::test
