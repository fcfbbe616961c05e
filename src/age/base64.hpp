#pragma once

// The base64 of age headers: standard alphabet, no padding, and only the canonical
// encoding of each byte string is accepted (unused low bits must be zero).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockmere::age {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// nullopt for any character outside the alphabet, padding, an impossible length or
// non-zero unused bits.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace lockmere::age
