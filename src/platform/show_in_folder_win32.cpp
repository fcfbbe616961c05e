// Showing a file in Explorer: its folder opened with the file selected.

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"

namespace lockmere::platform {
namespace {

// The shell's calls need COM on the calling thread; it is released as it was taken.
class ComOnThisThread {
 public:
  ComOnThisThread()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComOnThisThread() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  HRESULT result_;
};

struct TaskMemFree {
  void operator()(ITEMIDLIST* item) const { CoTaskMemFree(item); }
};

// An HRESULT from the shell as the system's message for the error it wraps.
std::string shell_error_text(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32)
    return win32_error_text(static_cast<unsigned long>(HRESULT_CODE(result)));
  return win32_error_text(static_cast<unsigned long>(result));
}

}  // namespace

Status show_in_folder(const std::filesystem::path& path) {
  // The shell would resolve a relative name against a folder of its own choosing (the
  // desktop), so only a full path to something that is there reaches it.
  if (!path.is_absolute()) return fail("Only a full path can be shown in its folder.");
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail(last_win32_error());
  }

  const ComOnThisThread com;
  PIDLIST_ABSOLUTE raw_item = nullptr;
  HRESULT result = SHParseDisplayName(path.c_str(), nullptr, &raw_item, 0, nullptr);
  if (FAILED(result)) return fail(shell_error_text(result));
  const std::unique_ptr<ITEMIDLIST, TaskMemFree> item(raw_item);
  result = SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
  if (FAILED(result)) return fail(shell_error_text(result));
  return {};
}

}  // namespace lockmere::platform
