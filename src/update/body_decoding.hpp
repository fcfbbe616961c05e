#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::update {

// The response body as UTF-8 text. The encoding comes from the charset parameter of the
// Content-Type value (UTF-8 when it is missing, unreadable or names no known encoding); a
// UTF-8, UTF-16LE or UTF-16BE byte-order mark at the start overrides it and is dropped.
Result<std::string> decode_response_body(std::string_view body,
                                         std::optional<std::string_view> content_type);

}  // namespace lockmere::update
