#pragma once

#include <webkit2/webkit2.h>

namespace lockmere::desktop {

// Serves the embedded page at app://localhost/ in `context`, every response with the
// Content-Security-Policy and an explicit Content-Type, and makes the scheme a secure
// context for the page.
void register_app_scheme(WebKitWebContext* context);

}  // namespace lockmere::desktop
