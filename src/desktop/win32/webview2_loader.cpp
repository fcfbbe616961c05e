/*
 * Loads the web view's loader library at run time and calls its two entry points through function
 * pointers. load_beside_program returns a loader only when both were found, so find_runtime and
 * create_environment use them without a check. A failed load or a missing runtime becomes a
 * StartupProblem that already holds the user's text. The library stays loaded as long as the
 * loader object that owns it.
 */
#include "desktop/win32/webview2_loader.hpp"

#include <vector>

#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

std::wstring system_text(unsigned long code) {
  return platform::to_wide(platform::win32_error_text(code));
}

StartupProblem problem(MissingPart part, std::wstring_view detail) {
  return {part, missing_part_message(part, program_folder(), detail)};
}

}  // namespace

std::wstring program_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A cut-off path returns the full buffer size. For 300 characters the first try gives 260,
    // which is not below 260, and the second, with 520, fits.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      return path.substr(0, path.find_last_of(L"\\/"));
    }
    buffer.resize(buffer.size() * 2);  // a long path: try again with room for it
  }
}

std::expected<WebView2Loader, StartupProblem> WebView2Loader::load_beside_program() {
  const std::wstring folder = program_folder();
  if (folder.empty()) return std::unexpected(problem(MissingPart::loader, system_text(GetLastError())));
  const std::wstring path = folder + L"\\" + std::wstring(kLoaderName);
  // The full path alone: with LOAD_WITH_ALTERED_SEARCH_PATH the loader's own dependencies
  // are looked for beside it and in the system folders, never in the current folder.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return std::unexpected(problem(MissingPart::loader, system_text(GetLastError())));
  WebView2Loader loader;
  // From here the object owns the library: the error return below frees it, and a successful one
  // moves it out.
  loader.module_ = module;
  loader.version_ = reinterpret_cast<VersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.create_ = reinterpret_cast<CreateFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (loader.version_ == nullptr || loader.create_ == nullptr)
    return std::unexpected(problem(MissingPart::loader, system_text(ERROR_PROC_NOT_FOUND)));
  return loader;
}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

std::expected<std::wstring, StartupProblem> WebView2Loader::find_runtime() const {
  LPWSTR version = nullptr;
  const HRESULT status = version_(nullptr, &version);
  // A wstring must not be built from a null pointer.
  std::wstring found = version == nullptr ? L"" : version;
  CoTaskMemFree(version);
  // "File not found" is how the loader reports that no runtime is installed, so it falls through
  // to the message without a detail.
  if (FAILED(status) && status != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return std::unexpected(problem(MissingPart::runtime, system_text(static_cast<unsigned long>(status))));
  if (found.empty()) return std::unexpected(problem(MissingPart::runtime, L""));
  return found;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  // The nulls select the installed runtime and the default options.
  return create_(nullptr, user_data_folder.c_str(), nullptr, done);
}

}  // namespace lockmere::desktop::win32
