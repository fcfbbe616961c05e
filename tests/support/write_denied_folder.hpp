#pragma once

// Windows: a folder to which nobody may add files or folders (an entry in its access
// control list denies it to everyone), until the guard goes out of scope and the folder's
// own list is put back. Windows' counterpart of an immutable folder.

#include <windows.h>
// After windows.h, which it relies on.
#include <sddl.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace lockmere::test {

class WriteDeniedFolder {
 public:
  explicit WriteDeniedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    DWORD needed = 0;
    GetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return;
    original_.resize(needed);
    if (!GetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, original_.data(), needed,
                          &needed))
      return;
    // Everyone: adding a file (0x2) or a folder (0x4) denied, everything else allowed.
    PSECURITY_DESCRIPTOR denying = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;0x6;;;WD)(A;OICI;GA;;;WD)",
                                                              SDDL_REVISION_1, &denying, nullptr))
      return;
    set_ = SetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, denying) != FALSE;
    LocalFree(denying);
  }
  WriteDeniedFolder(const WriteDeniedFolder&) = delete;
  WriteDeniedFolder& operator=(const WriteDeniedFolder&) = delete;
  ~WriteDeniedFolder() {
    if (set_) SetFileSecurityW(folder_.c_str(), DACL_SECURITY_INFORMATION, original_.data());
  }
  // False where the folder's access control list could not be changed.
  bool set() const { return set_; }

 private:
  std::filesystem::path folder_;
  std::vector<char> original_;
  bool set_ = false;
};

}  // namespace lockmere::test
