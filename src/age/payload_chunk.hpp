#pragma once

// The rules for opening one chunk of the payload stream, kept in one place for every way of
// reading it: which last-chunk flag a chunk may carry given what follows it, and what each
// refusal is called.

#include <cstdint>
#include <string_view>

#include "age/age.hpp"
#include "age/crypto.hpp"
#include "common/result.hpp"

namespace lockmere::age {

inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

struct OpenedChunk {
  std::size_t size = 0;  // plaintext bytes
  bool last = false;     // it carried the last-chunk flag
  // An error for the reader once this chunk's plaintext has been taken, or empty.
  std::string_view then_fail;
};

// Opens `sealed`, the bytes read for chunk number `counter` (ciphertext then tag, at most
// kSealedChunkSize), into `plaintext`: either `sealed` itself (opened in place) or separate
// memory with room for the chunk. `more_follows` says that the input holds at least one
// byte after it, which only a full chunk can have. A value means the plaintext has been
// authenticated; after a refusal, memory opened in place holds its ciphertext again and
// separate memory has been wiped.
Result<OpenedChunk> open_chunk(ChaChaPoly& aead, std::uint64_t counter, MutableBytes sealed,
                               bool more_follows, MutableBytes plaintext);

}  // namespace lockmere::age
