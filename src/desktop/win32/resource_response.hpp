#pragma once

// What the shell answers when the web view asks for an address of the application's own
// origin: the embedded page file with the same headers the Linux shell sends, or an error
// status. Kept apart from the web view so that it can be tested on its own.

#include <span>
#include <string>
#include <string_view>

#include "desktop/embedded_files.hpp"

namespace lockmere::desktop::win32 {

struct ResourceResponse {
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CRLF, as the web view takes them
  std::string body;
};

// The response for a request of `method` for `uri`, served from `files`.
ResourceResponse respond_to_request(std::span<const EmbeddedFile> files, std::string_view uri,
                                    std::string_view method);

}  // namespace lockmere::desktop::win32
