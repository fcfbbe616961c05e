// The Windows shell's facilities that need no display: opening the website, Show in folder's
// refusals, the roaming application data folder, and reading dropped files' paths.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "platform/app_data_base.hpp"
#include "platform/browser_request_win32.hpp"
#include "platform/platform.hpp"
#include "platform/wide_text.hpp"
#include "support/temp_dir.hpp"

namespace lockmere {
namespace {

TEST(OpenAddressTest, TheShellIsAskedForTheDefaultActionInANormalWindowAndNothingElse) {
  const std::wstring address = L"https://lockmere.app/download/";
  const SHELLEXECUTEINFOW request = platform::browser_request(address);
  EXPECT_EQ(request.cbSize, sizeof(SHELLEXECUTEINFOW));
  EXPECT_EQ(request.lpVerb, nullptr);
  EXPECT_EQ(request.lpFile, address.c_str());
  EXPECT_EQ(request.lpParameters, nullptr);
  EXPECT_EQ(request.lpDirectory, nullptr);
  EXPECT_EQ(request.hwnd, nullptr);
  EXPECT_EQ(request.nShow, SW_SHOWNORMAL);
  // Failures come back as values; nothing waits for the browser.
  EXPECT_EQ(request.fMask, static_cast<ULONG>(SEE_MASK_FLAG_NO_UI));
}

TEST(OpenAddressTest, OnlyWebAddressesReachTheShell) {
  for (const char* address : {"C:\\Windows\\notepad.exe", "file:///C:/x", "notepad", ""}) {
    auto opened = platform::open_uri(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_TRUE(opened.error().ends_with("(os error 87)")) << opened.error();
  }
}

TEST(ShowInFolderTest, OnlyAFullPathToSomethingThatIsThereReachesTheShell) {
  auto relative = platform::show_in_folder("relative\\file.lmsecure");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "Only a full path can be shown in its folder.");
  test::TempDir temp;
  auto missing = platform::show_in_folder(temp / "missing.lmsecure");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

// Sets or removes an environment variable for one test.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    if (const wchar_t* old = _wgetenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const wchar_t* value) {
    _wputenv_s(name_, value == nullptr ? L"" : value);
  }
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The known folder of this user's profile, in this Wine prefix or on this Windows machine.
TEST(AppDataFolderTest, TheLogsLiveInTheRoamingKnownFolderUnderTheIdentifier) {
  auto roaming = platform::roaming_app_data_folder();
  ASSERT_TRUE(roaming) << roaming.error();
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*roaming));
  EXPECT_EQ(roaming->filename(), L"Roaming");
  EXPECT_EQ(roaming->parent_path().filename(), L"AppData");
  // The same place as the profile's own idea of it, not the local application data folder.
  wchar_t* profile = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)));
  EXPECT_EQ(*roaming, std::filesystem::path(profile) / L"AppData" / L"Roaming");
  CoTaskMemFree(profile);

  // Without %APPDATA% the folder comes from the shell; the identifier's folder is made there.
  ScopedVariable unset(L"APPDATA", nullptr);
  const std::string identifier = "test.lockmere.appdata." + std::to_string(GetCurrentProcessId());
  auto folder = resolve_app_data_dir(identifier);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, *roaming / identifier);
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  std::filesystem::remove(*folder);
}

TEST(AppDataFolderTest, AFullAppdataPathTakesThePlaceOfTheKnownFolder) {
  test::TempDir temp;
  ScopedVariable set(L"APPDATA", (temp / "Roaming").c_str());
  auto folder = resolve_app_data_dir("app.lockmere.desktop");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, temp / "Roaming" / "app.lockmere.desktop");
  ScopedVariable relative(L"APPDATA", L"relative\\Roaming");
  auto known = platform::app_data_base();
  ASSERT_TRUE(known) << known.error();
  EXPECT_EQ(*known, *platform::roaming_app_data_folder());
}

}  // namespace
}  // namespace lockmere
