#pragma once

// The single window labelled "main": a Win32 window whose client area the web view fills.
// It opens at the configured size for the monitor's DPI, follows DPI changes, keeps its
// minimum size, and stays hidden until the page has loaded (or a few seconds have passed),
// so it never shows empty. Created once; closing it ends the process.

#include <windows.h>

#include <functional>
#include <string>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "desktop/win32/ui_queue.hpp"

namespace lockmere::desktop::win32 {

class MainWindow final : public Window {
 public:
  // Creates the window, hidden. The object must not move: the window keeps its address.
  static Result<MainWindow*> create(HINSTANCE instance);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  UiQueue& queue() { return queue_; }

  // Called with the client area whenever it changes size, and when the window moves (the
  // web view must learn of moves to place its pop-ups).
  void on_bounds_changed(std::function<void(RECT)> handler) { bounds_changed_ = std::move(handler); }
  void on_moved(std::function<void()> handler) { moved_ = std::move(handler); }

  // Shows the window once the page is ready; after `kRevealTimeoutMs` it shows anyway.
  void reveal();
  void start_reveal_timer();
  bool revealed() const { return revealed_; }

  // Brings the window to the front (a second launch asked for it).
  void present();

  // Closing the window cancels these operations and waits (briefly) for their cleanup
  // before the process ends. They must outlive the window.
  void stop_on_close(RunningOperations& operations) { operations_ = &operations; }

  // Display affinity: left out of captures, or captured normally. Window's thread only.
  Status set_content_protection(bool enabled) override;

  RECT client_bounds() const;

  static constexpr UINT kRevealTimeoutMs = 3000;

 private:
  MainWindow() = default;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_initial_size();
  void close();

  HWND window_ = nullptr;
  UiQueue queue_;
  bool revealed_ = false;
  RunningOperations* operations_ = nullptr;
  std::function<void(RECT)> bounds_changed_;
  std::function<void()> moved_;
};

inline constexpr wchar_t kMainWindowClass[] = L"LockmereMainWindow";

}  // namespace lockmere::desktop::win32
