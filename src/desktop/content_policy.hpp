#pragma once

#include <string>

namespace lockmere::desktop {

// The application's own origin: the page and everything it loads come from here. It never
// changes, since the page's stored values belong to it. WebKitGTK serves a scheme of our
// own; WebView2 serves a fixed https origin whose requests the shell answers itself (the
// reserved ".invalid" name can never reach a network).
#ifdef _WIN32
inline constexpr std::string_view kAppScheme = "https";
inline constexpr std::string_view kAppOrigin = "https://app.lockmere.invalid";
inline constexpr std::string_view kStartPage = "https://app.lockmere.invalid/index.html";
#else
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kStartPage = "app://localhost/index.html";
#endif

// The Content-Security-Policy sent with every page file: the page may load only its own
// files and talk only to the product website; no inline code, no plug-ins, no framing.
std::string content_security_policy();

// True when `uri` is a document of the application's own origin ("{kAppOrigin}/...").
bool is_app_origin(std::string_view uri);

}  // namespace lockmere::desktop
