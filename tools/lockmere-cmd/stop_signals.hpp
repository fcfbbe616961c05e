#pragma once

// A stop request (SIGINT or SIGTERM; Ctrl+C or Ctrl+Break in a Windows console) as a cancel
// of the running operation: the operation removes its partial output and ends with its
// cancel sentence, instead of the process dying and stranding it.

#include "app/app_handle.hpp"

namespace lockmere::cmd {

// When `cancellable` a stop request cancels app's operations, those running and those yet
// to start; otherwise it ends the process as it would have without this. Nothing runs in a
// signal handler. Call before any other thread is started.
void cancel_operations_on_stop_signals(std::shared_ptr<const AppHandle> app, bool cancellable);

}  // namespace lockmere::cmd
