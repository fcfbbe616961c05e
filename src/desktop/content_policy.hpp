#pragma once

#include <string>

namespace lockmere::desktop {

// The application's own origin: the page and everything it loads come from here.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kStartPage = "app://localhost/index.html";

// The Content-Security-Policy sent with every page file: the page may load only its own
// files and talk only to the product website; no inline code, no plug-ins, no framing.
std::string content_security_policy();

// True when `uri` is a document of the application's own origin ("app://localhost/...").
bool is_app_origin(std::string_view uri);

}  // namespace lockmere::desktop
