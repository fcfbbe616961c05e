#pragma once

// One instance of the program per user and session. The first start takes a named mutex
// and opens a message-only window; a later start finds that window, hands it the files it
// was asked to open (WM_COPYDATA, see handover_message.hpp) and ends, so the files join
// the selection of the window that is already open.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::desktop::win32 {

// The names the instance of `identifier` is known by in this session for this user: the
// mutex ("Local\{identifier}.{user's SID}") and the receiving window's title.
struct InstanceNames {
  std::wstring mutex;
  std::wstring window;
};
Result<InstanceNames> instance_names(std::string_view identifier);

// This process is the session's instance. It holds the mutex and the receiving window for
// as long as it lives; destroy it on the thread that created it (the window's thread),
// whose message loop delivers the hand-overs.
class FirstInstance {
 public:
  // Gets the paths of one later start, in the order given there; an empty list is a start
  // without files, which should only bring the window forward.
  using PathsHandler = std::function<void(std::vector<std::string> paths)>;

  FirstInstance(const FirstInstance&) = delete;
  FirstInstance& operator=(const FirstInstance&) = delete;
  ~FirstInstance();

  // Sends each hand-over to `handler` from now on; those that came before it was set (while
  // the window was being made) are handed to it now, in order.
  void deliver_to(PathsHandler handler);

  // The message-only window later starts send to.
  HWND receiver() const { return receiver_; }

  // Made by claim_or_hand_over.
  static Result<std::unique_ptr<FirstInstance>> open(platform::win32::HandleOwner mutex,
                                                     const std::wstring& window_name);

 private:
  explicit FirstInstance(platform::win32::HandleOwner mutex) : mutex_(std::move(mutex)) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam);
  // TRUE when the message was a well-formed hand-over and was taken.
  LRESULT receive(const COPYDATASTRUCT* data);

  platform::win32::HandleOwner mutex_;
  HWND receiver_ = nullptr;
  PathsHandler handler_;
  std::vector<std::vector<std::string>> waiting_;
};

// A later start whose files the first instance has taken: it should end now, with status 0.
struct HandedOver {};

using InstanceStart = std::variant<std::unique_ptr<FirstInstance>, HandedOver>;

// Becomes the session's instance of `identifier`, or hands `paths` (full paths, see
// launch_arguments.hpp) to the instance that already is. A first instance that is still
// starting is waited for a few seconds; one that does not answer, that runs as another
// user, or that refuses the message fails the call with a text that says so.
Result<InstanceStart> claim_or_hand_over(std::string_view identifier,
                                         const std::vector<std::string>& paths);

// Brings a window to the front (restoring it when minimised) after a later start handed
// over to it. The later start allows this process to take the foreground before it sends.
void bring_forward(HWND window);

}  // namespace lockmere::desktop::win32
