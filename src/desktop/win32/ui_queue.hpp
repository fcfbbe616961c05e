#pragma once

// Work handed to the window's thread from any thread: results of commands that finished
// on a worker, and events for the page. The web view may be touched on that thread only.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace lockmere::desktop::win32 {

class UiQueue {
 public:
  // The window message that asks the window to run what is queued.
  static constexpr UINT kRunQueued = WM_APP + 1;

  // The window that runs the queue; set once, before anything is posted.
  void attach(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }

  // Any thread. Tasks posted after the window is gone are dropped.
  void post(std::function<void()> task);

  // The window's thread, on kRunQueued: runs every task queued so far, in order.
  void run_pending();

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace lockmere::desktop::win32
