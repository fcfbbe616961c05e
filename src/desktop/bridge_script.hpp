#pragma once

#include <string_view>

namespace lockmere::desktop {

// Name of the script message handler the bridge script posts to.
inline constexpr std::string_view kMessageHandler = "lockmere";

// Global function (read-only, not configurable) through which the shell hands events to
// the page's listeners.
inline constexpr std::string_view kDeliverFunction = "__lockmereDeliver";

// Script injected into the application's page before any of its own scripts run; it
// defines the frozen window.lockmereBridge object.
std::string_view bridge_script();

}  // namespace lockmere::desktop
