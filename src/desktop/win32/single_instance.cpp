/*
 * Lets the first process of a user in a session claim a named mutex and open a message-only
 * window, while later starts send their paths to that window and end. claim_or_hand_over tries
 * both roles in turn until one succeeds or time runs out. The receiver decodes what arrives and
 * gives it to the handler, or keeps it until deliver_to sets one. Nobody waits on the mutex or
 * owns it: its existence is the claim, so the first instance takes over its handle.
 */
#include "desktop/win32/single_instance.hpp"

// After windows.h, which it needs.
#include <sddl.h>

#include <chrono>
#include <utility>

#include "desktop/win32/handover_message.hpp"
#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

using platform::win32::HandleOwner;

constexpr wchar_t kReceiverClass[] = L"LockmereInstanceReceiver";
// How long a later start waits for a first instance that holds the mutex but has no
// receiving window yet (it is still starting), and for its answer.
constexpr std::chrono::seconds kStartingWait{10};
constexpr UINT kAnswerWaitMs = 10000;
constexpr DWORD kRetryMs = 50;
// Hand-overs that wait for the window to be made; later ones are dropped.
constexpr std::size_t kMaxWaitingHandovers = 64;

std::vector<BYTE> token_user(HANDLE process) {
  HandleOwner token;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token.handle)) return {};
  DWORD size = 0;
  // This call only asks for the size. The SID lies in the same buffer as the TOKEN_USER that
  // points to it, so the whole buffer is returned and must outlive any use of the SID.
  GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.handle, TokenUser, buffer.data(), size, &size))
    return {};
  return buffer;
}

// The SID of the user a process runs as, in its "S-1-5-21-..." form; empty when it cannot
// be read.
std::wstring user_sid_of(HANDLE process) {
  const std::vector<BYTE> user = token_user(process);
  if (user.empty()) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text))
    return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Whether the process behind `window` runs as the same user as this one: paths go only
// to a window of our own user.
bool same_user(HWND window, DWORD& process_id) {
  process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return false;
  HandleOwner process;
  process.handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process.handle == nullptr) return false;
  const std::wstring theirs = user_sid_of(process.handle);
  // Without the check for empty, two failed reads would compare equal and pass as the same user.
  return !theirs.empty() && theirs == user_sid_of(GetCurrentProcess());
}

bool register_receiver_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kReceiverClass;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A window that has gone is an outcome and not an error, so that the caller can try again.
enum class Sent { taken, window_gone };

Result<Sent> send_paths(HWND window, const std::vector<std::byte>& message) {
  DWORD process_id = 0;
  if (!same_user(window, process_id)) {
    // A window that closed in the meantime also fails the user check; it must not be reported as
    // another user's.
    if (!IsWindow(window)) return Sent::window_gone;
    return fail("The running Lockmere window belongs to another user.");
  }
  // The first instance may come to the front when it gets the files.
  AllowSetForegroundWindow(process_id);
  COPYDATASTRUCT data{};
  data.dwData = kHandoverTag;
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<std::byte*>(message.data());
  DWORD_PTR answer = FALSE;
  // The receiver sees the bytes only while this call blocks, so the message is sent, not posted,
  // and has to live just until the call returns.
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG | SMTO_NORMAL, kAnswerWaitMs, &answer)) {
    // Read before IsWindow, which may change the last error.
    const DWORD error = GetLastError();
    if (!IsWindow(window)) return Sent::window_gone;
    if (error == ERROR_TIMEOUT || error == 0)
      return fail("Lockmere is already running but does not answer.");
    return fail(platform::win32_error_text(error));
  }
  if (answer != TRUE) return fail("The running Lockmere window refused the files.");
  return Sent::taken;
}

}  // namespace

Result<InstanceNames> instance_names(std::string_view identifier) {
  const std::wstring sid = user_sid_of(GetCurrentProcess());
  if (sid.empty()) return fail(platform::last_win32_error());
  // The session's own namespace; the SID keeps users of one session apart.
  const std::wstring name = platform::to_wide(identifier) + L"." + sid;
  // For example, identifier "app" and SID "S-1-5-21-7" give the mutex "Local\app.S-1-5-21-7" and
  // the window name "app.S-1-5-21-7".
  return InstanceNames{L"Local\\" + name, name};
}

Result<std::unique_ptr<FirstInstance>> FirstInstance::open(HandleOwner mutex,
                                                           const std::wstring& window_name) {
  if (!register_receiver_class()) return fail(platform::last_win32_error());
  std::unique_ptr<FirstInstance> instance(new FirstInstance(std::move(mutex)));
  HWND window = CreateWindowExW(0, kReceiverClass, window_name.c_str(), 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return fail(platform::last_win32_error());
  instance->receiver_ = window;
  // The pointer is stored before the procedure is swapped in, so the procedure finds it from its
  // first message. The window keeps this address, which stays the same when the unique_ptr is
  // moved.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(instance.get()));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_procedure));
  return instance;
}

FirstInstance::~FirstInstance() {
  if (receiver_ != nullptr) {
    // Destroying the window still sends it messages, so the pointer is cleared first.
    // DestroyWindow works only on the thread that made the window.
    SetWindowLongPtrW(receiver_, GWLP_USERDATA, 0);
    DestroyWindow(receiver_);
  }
}

void FirstInstance::deliver_to(PathsHandler handler) {
  handler_ = std::move(handler);
  // The waiting list is emptied before the loop: a hand-over that arrives while the handler runs
  // goes straight to the handler and cannot change the list being walked.
  for (std::vector<std::string>& paths : std::exchange(waiting_, {})) handler_(std::move(paths));
}

LRESULT CALLBACK FirstInstance::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<FirstInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return FALSE;
    return self->receive(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs on the window's thread while the sender is blocked. The data is valid only during the
// message, so it is decoded into strings of our own before the answer.
LRESULT FirstInstance::receive(const COPYDATASTRUCT* data) {
  if (data == nullptr || (data->cbData > 0 && data->lpData == nullptr)) return FALSE;
  const std::span<const std::byte> bytes(static_cast<const std::byte*>(data->lpData),
                                         data->cbData);
  auto paths = decode_handover(data->dwData, bytes);
  if (!paths) return FALSE;
  if (handler_) {
    handler_(std::move(*paths));
  } else if (waiting_.size() < kMaxWaitingHandovers) {
    waiting_.push_back(std::move(*paths));
  }
  return TRUE;
}

Result<InstanceStart> claim_or_hand_over(std::string_view identifier,
                                         const std::vector<std::string>& paths) {
  auto names = instance_names(identifier);
  if (!names) return fail(std::move(names.error()));
  auto message = encode_handover(paths);
  if (!message) return fail(std::move(message.error()));

  const auto deadline = std::chrono::steady_clock::now() + kStartingWait;
  while (true) {
    HandleOwner mutex;
    mutex.handle = CreateMutexW(nullptr, FALSE, names->mutex.c_str());
    if (mutex.handle == nullptr) return fail(platform::last_win32_error());
    // CreateMutexW returns a handle in both cases; only the last error, read at once, tells a new
    // mutex from an existing one.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      auto first = FirstInstance::open(std::move(mutex), names->window);
      if (!first) return fail(std::move(first.error()));
      return InstanceStart(std::move(*first));
    }
    // Kept open through the send and the sleep, this handle would hold the name after the first
    // instance ended, and other starts would find a claim with nobody behind it.
    mutex.close();

    if (HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, kReceiverClass, names->window.c_str())) {
      auto sent = send_paths(receiver, *message);
      if (!sent) return fail(std::move(sent.error()));
      if (*sent == Sent::taken) return InstanceStart(HandedOver{});
      // The first instance closed meanwhile: the next round may make this one the first.
    }
    // Checked after the attempt, so at least one is made. Pauses of 50 ms allow about 200 rounds
    // in the 10 seconds, and a send begun near the end may add its own wait.
    if (std::chrono::steady_clock::now() > deadline)
      return fail("Lockmere is already running but does not answer.");
    Sleep(kRetryMs);
  }
}

void bring_forward(HWND window) {
  // Restored only when minimised, because SW_RESTORE would also shrink a maximised window.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace lockmere::desktop::win32
