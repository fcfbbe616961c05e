// Placeholder until the desktop integration is built.
#include "platform/platform.hpp"

namespace lockmere::platform {
Status open_uri(std::string_view) { return fail("Opening addresses is not available yet."); }
}  // namespace lockmere::platform
