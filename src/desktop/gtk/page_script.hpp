#pragma once

#include <webkit2/webkit2.h>

#include "desktop/desktop_app_handle.hpp"

namespace lockmere::desktop {

// Delivers scripts to `view` on the GTK main thread without waiting for them. The view
// lives until the process ends, so the sink may outlive every caller.
PageScriptSink page_script_sink(WebKitWebView* view);

}  // namespace lockmere::desktop
