#include "desktop/content_policy.hpp"

#include "app/config.hpp"

namespace lockmere::desktop {

std::string content_security_policy() {
  const std::string website = "https://" + std::string(config::kWebsiteHost);
  return "default-src 'self'; connect-src 'self' " + website +
         "; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
         "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

bool is_app_origin(std::string_view uri) {
  // The slash after the host matters: "app://localhost.example/" or "app://localhost@x/"
  // are other origins.
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri.starts_with(prefix);
}

}  // namespace lockmere::desktop
