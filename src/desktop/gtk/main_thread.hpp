#pragma once

#include <functional>

namespace lockmere::desktop {

// Runs `task` on the thread that runs the GTK main loop: at once when called there,
// otherwise queued behind everything queued before it, so tasks posted by one thread run
// in the order they were posted. GTK and WebKit are only ever touched through this.
void run_on_main_thread(std::function<void()> task);

}  // namespace lockmere::desktop
