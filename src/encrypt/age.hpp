#pragma once

// age v1 (binary encoding) with exactly one scrypt passphrase recipient, both directions.
// The payload is the STREAM construction over 64 KiB ChaCha20-Poly1305 chunks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::age {

inline constexpr std::size_t kChunkSize = 64 * 1024;

// Where ciphertext goes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

// Where ciphertext comes from. read returns 0 at the end of the input.
class Source {
 public:
  virtual ~Source() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

// The scrypt work factor (log2 N) for this machine: the smallest value, starting from 10,
// at which one scrypt run is estimated to take at least one second; 18 when the time
// cannot be measured. Writers use it; readers accept up to it plus 4.
int calibrate_work_factor();

class Encryptor {
 public:
  // Writes the header (one scrypt stanza with the given log2 N) to `out` and prepares
  // the payload. The passphrase bytes are used as given and not kept.
  static Result<std::unique_ptr<Encryptor>> start(Sink& out, std::string_view passphrase,
                                                  int log2_n);
  virtual ~Encryptor() = default;

  // Encrypts and writes plaintext; full chunks are sealed and written as they fill.
  virtual Status write(std::span<const std::uint8_t> plaintext) = 0;

  // Zero-copy path: free space in the current chunk, to be filled by the caller and then
  // handed over with commit(n).
  virtual std::span<std::uint8_t> buffer() = 0;
  virtual Status commit(std::size_t bytes) = 0;

  // Seals the last chunk. Nothing may be written afterwards.
  virtual Status finish() = 0;
};

class Decryptor : public Source {
 public:
  // Reads and checks the header from `in` (which it keeps using for the payload).
  // Fails on armour, anything not strictly well-formed, or a stanza set that is not
  // exactly one scrypt stanza.
  static Result<std::unique_ptr<Decryptor>> read_header(Source& in);

  // Derives the file key from the passphrase, checks the header MAC and prepares the
  // payload. Refuses a work factor above max_log2_n.
  virtual Status unlock(std::string_view passphrase, int max_log2_n) = 0;

  // Plaintext, released only after its chunk has been authenticated; 0 at the end.
  // Truncation and damage are errors.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override = 0;
};

}  // namespace lockmere::age
