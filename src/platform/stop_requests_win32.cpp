#include <windows.h>

#include <utility>

#include "platform/stop_requests.hpp"

namespace lockmere::platform {
namespace {

// The console calls its handler with nothing of the caller's, so the callback has to be
// reachable from here. It is set once, before the handler is registered, and never changed
// or freed after that, so the handler's threads only ever read it.
const std::function<void()>* stop_callback = nullptr;

// Runs on a thread the system starts for each event. Ctrl+C and Ctrl+Break are requests
// the program answers; closing the console, logging off and shutting down keep their
// usual effect (returning FALSE), since the system ends the process soon after them anyway.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  (*stop_callback)();
  return TRUE;
}

}  // namespace

void call_on_stop_requests(std::function<void()> on_stop) {
  if (!on_stop || stop_callback != nullptr) return;
  stop_callback = new std::function<void()>(std::move(on_stop));
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    // Without the handler the requests keep their usual effect.
    delete stop_callback;
    stop_callback = nullptr;
  }
}

}  // namespace lockmere::platform
