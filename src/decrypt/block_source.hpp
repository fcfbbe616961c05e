#pragma once

// A decrypted stream read block by block in place. The archive walk hands libarchive each
// block as it is; a source that holds its bytes in memory anyway (the read-ahead) lends
// them without a copy.

#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace lockmere::decrypt {

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // The next bytes of the stream, valid until the next call; empty at the end. After a
  // failure the source keeps failing.
  virtual Result<std::span<const std::uint8_t>> next_block() = 0;
};

}  // namespace lockmere::decrypt
