#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lockmere::update {

// The value of the `charset` parameter of a Content-Type header value, or nothing when the
// value is not plain visible text, cannot be read as a media type or has no such parameter.
std::optional<std::string> charset_parameter(std::string_view content_type);

}  // namespace lockmere::update
