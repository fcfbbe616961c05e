#pragma once

#include <cstddef>
#include <span>

#include "common/result.hpp"

namespace lockmere {

// Writes every byte, repeating partial writes and retrying interrupted ones.
// A write that accepts zero bytes counts as a failure.
Status write_all(int fd, std::span<const std::byte> bytes);
Status write_all(int fd, std::string_view text);

}  // namespace lockmere
