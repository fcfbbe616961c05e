#include "desktop/win32/main_window.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/win32/capture_exclusion.hpp"
#include "desktop/win32/dpi_scaling.hpp"
#include "desktop/win32/system_theme.hpp"
#include "platform/error_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

constexpr UINT_PTR kRevealTimer = 1;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;
// The application icon in the program's resources.
constexpr int kIconResource = 1;

// The outer size of a window whose client area is `client` at `dpi`.
SIZE outer_size(PixelSize client, UINT dpi) {
  RECT rect{0, 0, client.width, client.height};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExtendedStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The page's own background colour, light and dark, so the window never flashes white.
COLORREF background_colour(bool dark) { return dark ? RGB(0x11, 0x16, 0x1c) : RGB(0xf4, 0xf6, 0xf8); }

}  // namespace

Result<MainWindow*> MainWindow::create(HINSTANCE instance) {
  const bool dark = system_prefers_dark();
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = &MainWindow::procedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  type.hbrBackground = CreateSolidBrush(background_colour(dark));
  type.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&type) == 0)
    return fail("Could not register the window class: " + platform::win32_error_text(GetLastError()));

  // The window lives until the process ends.
  auto* self = new MainWindow();
  // The position is the system's choice; the size is set once the window knows its monitor.
  HWND window = CreateWindowExW(kExtendedStyle, kMainWindowClass, L"lockmere", kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, instance, self);
  if (window == nullptr) {
    delete self;
    return fail("Could not create the window: " + platform::win32_error_text(GetLastError()));
  }
  apply_title_bar_theme(window, dark);
  self->fit_initial_size();
  return self;
}

void MainWindow::fit_initial_size() {
  const SIZE size = outer_size(scale_for_dpi(kInitialClientSize, GetDpiForWindow(window_)),
                               GetDpiForWindow(window_));
  SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    self->queue_.attach(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case UiQueue::kRunQueued:
      queue_.run_pending();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = GetDpiForWindow(window_);
      const SIZE minimum = outer_size(scale_for_dpi(kMinimumClientSize, dpi), dpi);
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system proposes the rectangle that keeps the window's logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (bounds_changed_ && wparam != SIZE_MINIMIZED) bounds_changed_(client_bounds());
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (moved_) moved_();
      break;
    case WM_SETTINGCHANGE:
      if (lparam != 0 && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0)
        apply_title_bar_theme(window_, system_prefers_dark());
      break;
    case WM_TIMER:
      if (wparam == kRevealTimer) {
        reveal();
        return 0;
      }
      break;
    case WM_CLOSE:
      close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void MainWindow::start_reveal_timer() { SetTimer(window_, kRevealTimer, kRevealTimeoutMs, nullptr); }

void MainWindow::reveal() {
  KillTimer(window_, kRevealTimer);
  if (revealed_) return;
  revealed_ = true;
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
}

void MainWindow::present() {
  if (!revealed_) return;  // the reveal brings it up
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
}

Status MainWindow::set_content_protection(bool enabled) {
  return set_capture_exclusion(window_, enabled);
}

RECT MainWindow::client_bounds() const {
  RECT bounds{};
  GetClientRect(window_, &bounds);
  return bounds;
}

// Closing the window ends the process: a running encryption or decryption is cancelled
// and its cleanup waited for (a bounded time), so no partial output is stranded. Other
// workers are abandoned rather than waited for, and nothing is torn down.
void MainWindow::close() {
  ShowWindow(window_, SW_HIDE);
  if (operations_ != nullptr) operations_->stop_for_exit();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lockmere::desktop::win32
