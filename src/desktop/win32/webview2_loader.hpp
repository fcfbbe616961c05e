#pragma once

// The web view's loader library, loaded at run time by its full path beside the program
// (never through the search path, where a planted copy could stand in for it).

#include <windows.h>

#include <expected>
#include <string>
#include <utility>

#include "WebView2.h"
#include "desktop/win32/startup_requirements.hpp"

namespace lockmere::desktop::win32 {

struct StartupProblem {
  MissingPart part;
  std::wstring message;  // the whole text for the user
};

class WebView2Loader {
 public:
  // Loads the library from the program's own folder. Fails when it is missing or is not
  // the loader.
  static std::expected<WebView2Loader, StartupProblem> load_beside_program();

  WebView2Loader(WebView2Loader&& other) noexcept
      : module_(std::exchange(other.module_, nullptr)),
        version_(other.version_),
        create_(other.create_) {}
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;
  WebView2Loader& operator=(WebView2Loader&&) = delete;
  ~WebView2Loader();

  // The installed runtime's version, or what the user is told when there is none.
  std::expected<std::wstring, StartupProblem> find_runtime() const;

  // Starts creating the web view environment whose data lives in `user_data_folder`.
  HRESULT create_environment(const std::wstring& user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  using CreateFunction = HRESULT(STDAPICALLTYPE*)(
      PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

  WebView2Loader() = default;

  HMODULE module_ = nullptr;
  VersionFunction version_ = nullptr;
  CreateFunction create_ = nullptr;
};

// The folder the running program was started from, without a trailing separator.
std::wstring program_folder();

}  // namespace lockmere::desktop::win32
