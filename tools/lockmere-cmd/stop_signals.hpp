#pragma once

// SIGINT and SIGTERM as a cancel of the running operation: the operation removes its
// partial output and ends with its cancel sentence, instead of the process dying and
// stranding it.

#include "app/app_handle.hpp"

namespace lockmere::cmd {

// Blocks SIGINT and SIGTERM in this thread (and so in every thread started later) and
// starts a thread that waits for them with sigwait, so nothing runs in a signal handler.
// When `cancellable` the signal cancels app's operations, those running and those yet to
// start; otherwise it ends the process as it would have without this. Call before any
// other thread is started. The waiting thread lives until the process ends.
void cancel_operations_on_stop_signals(std::shared_ptr<const AppHandle> app, bool cancellable);

}  // namespace lockmere::cmd
