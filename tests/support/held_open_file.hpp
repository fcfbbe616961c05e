#pragma once

// Windows: a file held open without delete sharing, which nothing can delete or rename
// until the guard goes out of scope.

#include <windows.h>

#include <filesystem>
#include <stdexcept>

namespace lockmere::test {

class HeldOpenFile {
 public:
  explicit HeldOpenFile(const std::filesystem::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  }
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;
  ~HeldOpenFile() { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace lockmere::test
