#pragma once

// The fuzzer's input as a stream, handed out in pieces no larger than the reader asks for.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "age/age.hpp"

namespace lockmere::fuzz {

class MemorySource : public age::Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - at_);
    if (count > 0) std::memcpy(buffer.data(), bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace lockmere::fuzz
