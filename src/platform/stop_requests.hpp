#pragma once

// A user's request that the process stop, seen as an event rather than as the process's
// end: SIGINT and SIGTERM on POSIX, Ctrl+C and Ctrl+Break in the console on Windows. The
// callback runs on a thread of its own, never inside a signal handler.

#include <functional>

namespace lockmere::platform {

// From now on, each stop request calls `on_stop` (on a thread that lives until the process
// ends); an empty `on_stop` leaves the request its usual effect, ending the process. Call
// once, before any other thread is started: on POSIX the signals are blocked in this thread
// and so in every thread started later.
void call_on_stop_requests(std::function<void()> on_stop);

}  // namespace lockmere::platform
