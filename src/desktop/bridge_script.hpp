#pragma once

#include <string_view>

namespace lockmere::desktop {

// Name of the script message handler the bridge script posts to.
inline constexpr std::string_view kMessageHandler = "lockmere";

// Global function (read-only, not configurable) through which the shell hands events to
// the page's listeners.
inline constexpr std::string_view kDeliverFunction = "__lockmereDeliver";

// How the bridge script reaches the shell: WebKit's script message handler, whose
// messages have replies, or the WebView2 web view's messages, which have none, so each
// call is numbered ("{id}\n{message}") and answered with its number ("{id}\n{reply}").
enum class BridgeTransport { webkit, web_view2 };

// Script injected into the application's page before any of its own scripts run; it
// defines the frozen window.lockmereBridge object. Only the transport differs between the
// shells: the calls, their messages and replies, and the events are the same.
std::string_view bridge_script(BridgeTransport transport = BridgeTransport::webkit);

}  // namespace lockmere::desktop
