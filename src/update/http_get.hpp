#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace lockmere::update {

struct HttpGetRequest {
  std::string url;
  // Extra trust anchors in PEM form; without them only the system's store is trusted.
  std::optional<std::filesystem::path> ca_file;
  // Limit on the whole transfer; without it the request waits as long as the peer is alive.
  std::optional<std::chrono::milliseconds> timeout;
};

struct HttpGetResponse {
  long status = 0;
  std::optional<std::string> content_type;  // the raw header value of the final response
  std::string body;
  // Set when the final response's head arrived but its body could not be read to the end.
  std::optional<std::string> body_error;
};

// One GET with a fresh client: the environment's proxy settings, redirects followed and the
// server certificate verified. An error means the response head never arrived; its text is
// the client's description of what went wrong.
Result<HttpGetResponse> http_get(const HttpGetRequest& request);

}  // namespace lockmere::update
