#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace lockmere::update {

// Bounds on one release check, so that no server (or anyone between it and the user) can
// hold the check open, lead it around, or fill memory with a body.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};  // up to the TLS session
  std::chrono::milliseconds total_time{std::chrono::seconds(60)};       // the whole transfer
  long max_redirects = 5;
  std::size_t max_body_bytes = std::size_t{1} << 20;
};

struct HttpGetRequest {
  std::string url;
  // Extra trust anchors in PEM form; without them only the system's store is trusted.
  std::optional<std::filesystem::path> ca_file;
  // Tests shorten the times to keep a stalled server quick to give up on.
  HttpLimits limits;
};

// The text of a body refused for its length.
std::string body_too_large_text(std::size_t limit);

struct HttpGetResponse {
  long status = 0;
  std::optional<std::string> content_type;  // the raw header value of the final response
  std::string body;
  // Set when the final response's head arrived but its body could not be read to the end.
  std::optional<std::string> body_error;
};

// One GET with a fresh client: the environment's proxy settings, the server certificate
// verified, HTTPS only (for the request and every redirect), redirects followed up to the
// limit, and the times and body length of `limits`. An error means the response head never
// arrived; its text is the client's description of what went wrong. A body over the limit
// is a body_error.
Result<HttpGetResponse> http_get(const HttpGetRequest& request);

}  // namespace lockmere::update
