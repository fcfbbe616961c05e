#pragma once

#include <expected>
#include <string>

namespace lockmere {

// Every operation returns its value or one error text; the text is what the page
// eventually shows (possibly shortened), so it must be written for people.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace lockmere
