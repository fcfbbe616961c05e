// One instance per session: the receiving window's checks within this process, and the
// hand-over between two real processes (the probe program plays lockmere.exe's start).

#include "desktop/win32/single_instance.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "desktop/win32/handover_message.hpp"
#include "platform/wide_text.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_command_line.hpp"

namespace lockmere::desktop::win32 {
namespace {

using platform::to_utf8;
using test::quoted;
using platform::win32::HandleOwner;
using namespace std::chrono_literals;

// An identifier of its own for every test, so that tests running at once (and a real
// Lockmere) never meet.
std::string unique_identifier() {
  // The process id separates test programs running at once, and the counter separates calls within
  // one. It is atomic so that two threads cannot draw the same number.
  static std::atomic<int> counter{0};
  return "test.lockmere.instance." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(counter++);
}

// Claims the identifier and returns the owner of the claim, which lasts as long as that object
// lives. An error is recorded as a test failure and gives null; a start that was handed over to
// another instance also gives null but records nothing, so callers check the result.
std::unique_ptr<FirstInstance> claim_first(const std::string& identifier) {
  auto start = claim_or_hand_over(identifier, {});
  if (!start) ADD_FAILURE() << start.error();
  if (!start || !std::holds_alternative<std::unique_ptr<FirstInstance>>(*start)) return nullptr;
  return std::move(std::get<std::unique_ptr<FirstInstance>>(*start));
}

// Sends raw bytes as a second start would and returns the receiver's answer, TRUE for taken and
// FALSE for refused. SendMessageW returns only after the window has handled the message, so the
// data may live on this stack.
LRESULT send_copydata(HWND window, std::uintptr_t tag, const std::vector<std::byte>& bytes) {
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(bytes.size());
  // lpData is not a pointer to const, hence the cast; a receiver of WM_COPYDATA must treat the
  // data as read-only.
  data.lpData = bytes.empty() ? nullptr : const_cast<std::byte*>(bytes.data());
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST(SingleInstanceTest, TheNamesHoldTheIdentifierAndTheUsersSidInTheSessionsNamespace) {
  auto names = instance_names("app.lockmere.desktop");
  ASSERT_TRUE(names) << names.error();
  EXPECT_TRUE(names->mutex.starts_with(L"Local\\app.lockmere.desktop.S-1-"));
  EXPECT_EQ(names->mutex, L"Local\\" + names->window);
  EXPECT_EQ(names->mutex.find(L'\\', 6), std::wstring::npos);
}

TEST(SingleInstanceTest, TheReceiverTakesOnlyWellFormedHandOversAndKeepsThemUntilDelivered) {
  auto first = claim_first(unique_identifier());
  ASSERT_TRUE(first);
  auto message = encode_handover({"C:\\one.txt", "C:\\Zürich café ☕.lmsecure"});
  ASSERT_TRUE(message);
  auto empty = encode_handover({});
  ASSERT_TRUE(empty);

  // Refused: another tag, a cut message, no data at all.
  EXPECT_EQ(send_copydata(first->receiver(), kHandoverTag + 1, *message), FALSE);
  // One byte short, so the last path's length reaches past the end of the data.
  std::vector<std::byte> cut(message->begin(), message->end() - 1);
  EXPECT_EQ(send_copydata(first->receiver(), kHandoverTag, cut), FALSE);
  // Here lParam is null, so there is not even a COPYDATASTRUCT to read.
  EXPECT_EQ(SendMessageW(first->receiver(), WM_COPYDATA, 0, 0), FALSE);
  // Taken, and kept while nobody listens yet.
  EXPECT_EQ(send_copydata(first->receiver(), kHandoverTag, *message), TRUE);
  // A start without files sends an empty list. It is a hand-over of its own and must later arrive
  // as an empty delivery, not vanish.
  EXPECT_EQ(send_copydata(first->receiver(), kHandoverTag, *empty), TRUE);

  std::vector<std::vector<std::string>> received;
  // Setting the listener hands it the kept messages, oldest first, before the call returns; the
  // count is checked right after, with no message loop in between.
  first->deliver_to([&](std::vector<std::string> paths) { received.push_back(std::move(paths)); });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"C:\\one.txt", "C:\\Zürich café ☕.lmsecure"}));
  EXPECT_TRUE(received[1].empty());

  // With a listener set, delivery happens during the send, so the third entry is there once it
  // returns.
  EXPECT_EQ(send_copydata(first->receiver(), kHandoverTag, *message), TRUE);
  EXPECT_EQ(received.size(), 3u);
}

TEST(SingleInstanceTest, OnceTheFirstInstanceIsGoneTheNextStartBecomesTheFirst) {
  const std::string identifier = unique_identifier();
  auto first = claim_first(identifier);
  ASSERT_TRUE(first);
  // Ends the claim. Were the object still alive, the next start would hand over to it and
  // claim_first would return null.
  first.reset();
  EXPECT_TRUE(claim_first(identifier));
}

// --- Two processes -------------------------------------------------------------------

// The probe program beside this test program.
std::wstring probe_program() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::filesystem::path path(std::wstring(self, length));
  return (path.parent_path() / L"handover_probe.exe").wstring();
}


// Starts the probe with `folder` as its current directory, against which it resolves relative file
// names. The caller owns the returned process handle; after a failed start the owner is returned
// as it was constructed.
HandleOwner start_probe(const std::vector<std::wstring>& arguments,
                        const std::filesystem::path& folder) {
  std::wstring command_line = quoted(probe_program());
  // Each argument is quoted so that one containing spaces still arrives as a single argument.
  for (const std::wstring& argument : arguments) command_line += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  HandleOwner process;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. With no program name given, it takes the program from the first quoted part.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &started)) {
    ADD_FAILURE() << "the probe did not start: " << GetLastError();
    return process;
  }
  // Closing this handle does not stop the thread; only the process handle is needed for waiting.
  CloseHandle(started.hThread);
  process.handle = started.hProcess;
  return process;
}

// The probe's exit status, or -1 when it did not end within `limit`.
int exit_status(const HandleOwner& process, std::chrono::milliseconds limit) {
  if (WaitForSingleObject(process.handle, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return -1;
  DWORD status = 0;
  GetExitCodeProcess(process.handle, &status);
  return static_cast<int>(status);
}

// Waits for the first instance to say it is ready; false when it ended or took too long.
bool wait_until_ready(const HandleOwner& first, const std::filesystem::path& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!std::filesystem::exists(ready)) {
    // A wait of 0 only asks whether the process has ended. Without it, a probe that failed at once
    // would cost the full 120 seconds.
    if (WaitForSingleObject(first.handle, 0) == WAIT_OBJECT_0) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Runs the first instance as a process of its own, under an identifier that the test's other
// starts share. That probe creates ready_ once it can receive, writes the paths of one hand-over
// to record_ and ends, so its exit status tells whether anything arrived.
class HandoverBetweenProcessesTest : public ::testing::Test {
 protected:
  void start_first() {
    first_ = start_probe({L"first", platform::to_wide(identifier_), ready_.wstring(),
                          record_.wstring()},
                         temp_.path());
    ASSERT_NE(first_.handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(wait_until_ready(first_, ready_)) << "the first instance did not get ready";
  }

  void TearDown() override {
    // With a limit of 0, -1 means the probe is still running. It is ended here so that it does not
    // outlive a test that failed before handing anything over.
    if (first_.handle != INVALID_HANDLE_VALUE && exit_status(first_, 0ms) == -1)
      TerminateProcess(first_.handle, 1);
  }

  std::string identifier_ = unique_identifier();
  test::TempDir temp_;
  // Members are initialised in the order they are declared, so temp_ has to stand above the two
  // paths built from it.
  std::filesystem::path ready_ = temp_ / "ready";
  std::filesystem::path record_ = temp_ / "record.txt";
  HandleOwner first_;
};

TEST_F(HandoverBetweenProcessesTest, ASecondStartHandsItsFilesToTheFirstIntactAndEnds) {
  start_first();
  // Differs from the first instance's folder, so a relative name resolved by the receiver instead
  // of the sender would give another path.
  const std::filesystem::path work = temp_ / L"Arbeit ü";
  std::filesystem::create_directory(work);
  HandleOwner second = start_probe({L"start", platform::to_wide(identifier_),
                                    L"Zürich café ☕.lmsecure", L"C:\\Daten\\Ordner ü"},
                                   work);
  EXPECT_EQ(exit_status(second, 120s), 0) << "the second start did not hand over and end";
  // Waiting for the first to end also ensures that the record is completely written before it is
  // read.
  EXPECT_EQ(exit_status(first_, 120s), 0) << "the first instance received nothing";
  EXPECT_EQ(test::read_file(record_),
            to_utf8((work / L"Zürich café ☕.lmsecure").wstring()) + "\nC:\\Daten\\Ordner ü\n");
}

TEST_F(HandoverBetweenProcessesTest, ASecondStartWithoutFilesOnlyWakesTheFirst) {
  start_first();
  HandleOwner second = start_probe({L"start", platform::to_wide(identifier_)}, temp_.path());
  EXPECT_EQ(exit_status(second, 120s), 0);
  EXPECT_EQ(exit_status(first_, 120s), 0);
  // An empty record alone could mean that nothing came, but the first ends with 0 only after a
  // hand-over.
  EXPECT_EQ(test::read_file(record_), "");
  // The first has ended: the next start is the first again.
  HandleOwner third = start_probe({L"start", platform::to_wide(identifier_)}, temp_.path());
  // 3 is the probe's status for having become the first instance itself.
  EXPECT_EQ(exit_status(third, 120s), 3);
}

}  // namespace
}  // namespace lockmere::desktop::win32
