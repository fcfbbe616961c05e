#pragma once

#include <cstdint>
#include <limits>

namespace lockmere {

// Byte and item counts never wrap: they stop at the largest value.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace lockmere
