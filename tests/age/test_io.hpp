#pragma once

// In-memory ends for the age codec: a sink that collects ciphertext and a source that
// hands out its bytes in pieces of a chosen size (so buffering across reads is exercised).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "age/age.hpp"

namespace lockmere::age::test {

using ByteVector = std::vector<std::uint8_t>;

class MemorySink : public Sink {
 public:
  Status write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    ++writes_;
    return {};
  }
  const ByteVector& bytes() const { return bytes_; }
  std::size_t writes() const { return writes_; }

 private:
  ByteVector bytes_;
  std::size_t writes_ = 0;
};

class MemorySource : public Source {
 public:
  explicit MemorySource(ByteVector bytes, std::size_t piece = SIZE_MAX)
      : bytes_(std::move(bytes)), piece_(piece) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min({buffer.size(), bytes_.size() - pos_, piece_});
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::size_t consumed() const { return pos_; }

 private:
  ByteVector bytes_;
  std::size_t pos_ = 0;
  std::size_t piece_;
};

// Reads a decryptor to its end (or first error), collecting what it released.
struct Drained {
  ByteVector plaintext;
  Status status;
};

inline Drained drain(Decryptor& decryptor, std::size_t read_size = 8192) {
  Drained result;
  ByteVector buffer(read_size);
  while (true) {
    auto got = decryptor.read(buffer);
    if (!got) {
      result.status = std::unexpected(got.error());
      return result;
    }
    if (*got == 0) return result;
    result.plaintext.insert(result.plaintext.end(), buffer.begin(),
                            buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// Bytes that differ from their neighbours and do not repeat with any short period.
inline ByteVector sample_bytes(std::size_t length) {
  ByteVector bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return bytes;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lockmere::age::test
