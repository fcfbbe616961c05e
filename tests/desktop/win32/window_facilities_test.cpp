// The facilities that need a real window and a display: the system's open and save dialogs
// and capture exclusion. Under Wine these run on an X display of their own (Xvfb, see
// scripts/wine-run-display.sh); the test moves to a desktop of its own first, because the
// session's default desktop belongs to a Wine server that may have started without one.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/win32/capture_exclusion.hpp"
#include "desktop/win32/file_dialogs.hpp"
#include "platform/wide_text.hpp"
#include "support/temp_dir.hpp"
#include "support/wine.hpp"

namespace lockmere::desktop::win32 {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::to_utf8;

// The dialog's file name box: its first visible edit control.
HWND find_edit(HWND dialog) {
  HWND found = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::wstring(name) != L"Edit" || !IsWindowVisible(child)) return TRUE;
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring name = L"lockmere-test-" + std::to_wstring(GetCurrentProcessId());
    desktop_ = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop_, nullptr) << GetLastError();
    ASSERT_TRUE(SetThreadDesktop(desktop_)) << GetLastError();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LockmereTestOwner";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, L"LockmereTestOwner", L"lockmere", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr) << "no window without a display: " << GetLastError();
    ShowWindow(window_, SW_SHOWNORMAL);
  }

  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // Once a window titled `title` shows on this test's desktop, types `typed` (when given)
  // into its name box and presses one of its buttons (IDOK, IDCANCEL), from a thread of its
  // own as the user would.
  void press_when_shown(const std::wstring& title, int button, std::wstring typed = {}) {
    presser_ = std::thread([this, title, button, typed] {
      SetThreadDesktop(desktop_);
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (std::chrono::steady_clock::now() < deadline) {
        HWND dialog = FindWindowW(nullptr, title.c_str());
        if (dialog != nullptr && IsWindowVisible(dialog)) {
          std::this_thread::sleep_for(200ms);  // let it finish filling itself in
          if (!typed.empty()) {
            HWND name_box = find_edit(dialog);
            if (name_box == nullptr) return;
            SendMessageW(name_box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
          }
          PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
          pressed_ = true;
          return;
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }

  // Waits for the pressing thread; the dialog did show when it pressed.
  void expect_pressed() {
    presser_.join();
    EXPECT_TRUE(pressed_) << "the dialog never showed";
  }

  HDESK desktop_ = nullptr;
  HWND window_ = nullptr;
  std::thread presser_;
  std::atomic<bool> pressed_{false};
};

// Escape, the close box and Cancel all end the dialog the same way: the page gets null.
TEST_F(WindowTest, ACancelledDialogAnswersNull) {
  const OpenDialogRequest files{true, false, "Choose files to encrypt or decrypt"};
  press_when_shown(L"Choose files to encrypt or decrypt", IDCANCEL);
  auto open_answer = show_open_dialog(window_, files, "");
  expect_pressed();
  ASSERT_TRUE(open_answer) << open_answer.error();
  EXPECT_TRUE(open_answer->is_null()) << open_answer->dump();

  const OpenDialogRequest folder{false, true, "Choose restore destination"};
  press_when_shown(L"Choose restore destination", IDCANCEL);
  auto folder_answer = show_open_dialog(window_, folder, "");
  expect_pressed();
  ASSERT_TRUE(folder_answer) << folder_answer.error();
  EXPECT_TRUE(folder_answer->is_null());

  SaveDialogRequest save{"Save encrypted file", "report.lmsecure",
                         FileFilter{"Lockmere file", {"lmsecure"}}};
  press_when_shown(L"Save encrypted file", IDCANCEL);
  auto save_answer = show_save_dialog(window_, save, "");
  expect_pressed();
  ASSERT_TRUE(save_answer) << save_answer.error();
  EXPECT_TRUE(save_answer->is_null());
}

TEST_F(WindowTest, TheSaveDialogProposesTheDefaultPathAndAddsTheFiltersExtension) {
  test::TempDir temp;
  const std::filesystem::path folder = temp / L"Zürich café ☕";
  std::filesystem::create_directory(folder);
  // The page proposes folder and name joined by "/", whatever the system.
  SaveDialogRequest save{"Save encrypted file", to_utf8(folder.wstring()) + "/report",
                         FileFilter{"Lockmere file", {"lmsecure"}}};
  press_when_shown(L"Save encrypted file", IDOK);
  auto answer = show_save_dialog(window_, save, "");
  expect_pressed();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_string()) << answer->dump();
  EXPECT_EQ(answer->get<std::string>(), to_utf8((folder / L"report.lmsecure").wstring()));
  EXPECT_EQ(folder_of_answer(*answer), to_utf8(folder.wstring()));
}

// The name typed is relative: it only names the expected item if the dialog started in
// the folder it was given.
TEST_F(WindowTest, TheOpenDialogsStartInTheLastFolderAndAnswerWithFullPaths) {
  test::TempDir temp;
  const std::filesystem::path folder = temp / L"Zürich café ☕";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(folder / L"Ordner ü");
  test::write_file(folder / L"ä.txt", "a");
  test::write_file(folder / L"b.txt", "b");
  const std::string start = to_utf8(folder.wstring());

  const OpenDialogRequest pick_folder{false, true, "Choose a folder to encrypt"};
  press_when_shown(L"Choose a folder to encrypt", IDOK, L"Ordner ü");
  auto chosen_folder = show_open_dialog(window_, pick_folder, start);
  expect_pressed();
  ASSERT_TRUE(chosen_folder) << chosen_folder.error();
  EXPECT_EQ(*chosen_folder, json(to_utf8((folder / L"Ordner ü").wstring())));

  const OpenDialogRequest pick_files{true, false, "Choose files to encrypt or decrypt"};
  press_when_shown(L"Choose files to encrypt or decrypt", IDOK, L"\"ä.txt\" \"b.txt\"");
  auto chosen_files = show_open_dialog(window_, pick_files, start);
  expect_pressed();
  ASSERT_TRUE(chosen_files) << chosen_files.error();
  EXPECT_EQ(*chosen_files, json::array({to_utf8((folder / L"ä.txt").wstring()),
                                        to_utf8((folder / L"b.txt").wstring())}));
  EXPECT_EQ(folder_of_answer(*chosen_files), start);
}

TEST_F(WindowTest, CaptureExclusionIsSetOnTheWindowsOwnThreadOnly) {
  EXPECT_TRUE(set_capture_exclusion(window_, true));
  EXPECT_TRUE(set_capture_exclusion(window_, true));  // twice changes nothing
  EXPECT_TRUE(set_capture_exclusion(window_, false));

  auto gone = set_capture_exclusion(nullptr, true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Main window was not available.");
  Status elsewhere;
  std::thread([&] { elsewhere = set_capture_exclusion(window_, true); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_F(WindowTest, TheSystemHoldsTheAffinityAsked) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine refuses every display affinity (SetWindowDisplayAffinity fails and "
                    "the window stays WDA_NONE); only Windows shows the exclusion";
  }
  ASSERT_TRUE(set_capture_exclusion(window_, true));
  DWORD affinity = 0;
  ASSERT_TRUE(GetWindowDisplayAffinity(window_, &affinity));
  EXPECT_EQ(affinity, static_cast<DWORD>(WDA_EXCLUDEFROMCAPTURE));
  ASSERT_TRUE(set_capture_exclusion(window_, false));
  ASSERT_TRUE(GetWindowDisplayAffinity(window_, &affinity));
  EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
}

}  // namespace
}  // namespace lockmere::desktop::win32
