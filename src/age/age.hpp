#pragma once

// age v1 (binary encoding) with exactly one scrypt passphrase recipient, both directions.
// The payload is the STREAM construction over 64 KiB ChaCha20-Poly1305 chunks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

  // Optional zero-copy path: room for exactly `size` bytes inside the sink's own buffer,
  // to be filled and then handed over with commit_room(size). Lets the encryptor seal a
  // chunk straight into that buffer. Empty when the sink offers no such room (the default,
  // or after a failure); the bytes then go through write(), which reports any failure.
  virtual std::span<std::uint8_t> room(std::size_t /*size*/) { return {}; }
  // Whether room() is worth asking for: a sink that lends room gets the payload's middle
  // chunks in batches sealed on two threads; one that does not gets each chunk in a write
  // of its own as soon as it is known not to be the last.
  virtual bool lends_room() const { return false; }
  virtual Status commit_room(std::size_t /*size*/) { return fail("this sink lends no room"); }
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

// The calibrated work factor together with the estimated time of one scrypt run at it,
// from which the time of any other work factor follows (each step doubles it).
struct WorkFactorCalibration {
  int log2_n = 0;
  std::chrono::nanoseconds estimated_time{0};
};
WorkFactorCalibration measure_work_factor();

// Bytes scrypt allocates for one run at this work factor (r = 8, p = 1), saturating.
std::uint64_t scrypt_memory_bytes(int log2_n);

// A new file's header (one scrypt stanza with the given log2 N) and the cipher for its
// payload. Making them runs scrypt, by far the slowest part of starting a file, so it is
// kept apart from writing: a caller can make the keys on another thread while it prepares
// the output. The passphrase bytes are used as given and not kept.
class NewFileKeys {
 public:
  static Result<NewFileKeys> make(std::string_view passphrase, int log2_n);

  // The same header and key again, for writing the same file a second time (to compare two
  // ways of writing it).
  Result<NewFileKeys> copy() const;

  NewFileKeys(NewFileKeys&& other) noexcept;
  NewFileKeys& operator=(NewFileKeys&& other) noexcept;
  ~NewFileKeys();

 private:
  friend class Encryptor;
  struct State;
  explicit NewFileKeys(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class Encryptor {
 public:
  // Writes the header to `out` and prepares the payload.
  static Result<std::unique_ptr<Encryptor>> start(Sink& out, NewFileKeys keys);
  // Both steps at once.
  static Result<std::unique_ptr<Encryptor>> start(Sink& out, std::string_view passphrase,
                                                  int log2_n);
  virtual ~Encryptor() = default;

  // Encrypts and writes plaintext; full chunks are sealed and written as they fill.
  virtual Status write(std::span<const std::uint8_t> plaintext) = 0;

  // Zero-copy path: free space in the current chunk, to be filled by the caller and then
  // handed over with commit(n). Never empty while the encryptor is usable; empty after
  // finish() or a failure. A chunk is sealed only once later data has been committed, so
  // asking for space and committing nothing is harmless.
  virtual std::span<std::uint8_t> buffer() = 0;
  virtual Status commit(std::size_t bytes) = 0;

  // Seals the last chunk. Nothing may be written afterwards.
  virtual Status finish() = 0;
};

class Decryptor : public Source {
 public:
  // Reads and checks the header and the payload nonce from `in` (which it keeps using for
  // the payload; it never reads more than one sealed chunk ahead unless chunks are opened
  // on two threads). Fails on armour, on anything not strictly well-formed, and on a scrypt
  // stanza that is not alone or not well-formed. A header without a scrypt stanza is
  // refused by unlock().
  static Result<std::unique_ptr<Decryptor>> read_header(Source& in);

  // Derives the file key from the passphrase, checks the header MAC and prepares the
  // payload. Refuses a header without a scrypt stanza and a work factor above max_log2_n
  // (before running scrypt). A wrong passphrase may be followed by another attempt.
  virtual Status unlock(std::string_view passphrase, int max_log2_n) = 0;

  // The scrypt stanza's work factor (log2 N), known once the header has been read; empty
  // for a header without a scrypt stanza. Lets a caller weigh the cost before unlock().
  virtual std::optional<int> work_factor() const = 0;

  // Plaintext, released only after its chunk has been authenticated; 0 at the end.
  // Truncation, damage and data after the last chunk are errors, and every read after
  // an error fails again.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override = 0;

  // For a reader that reads the payload in pieces of several chunks and could use a second
  // core (one that only checks it: a restore's second core writes files). Call once
  // unlocked. A read with room for two chunks or more then reads up to four chunks ahead
  // and opens those followed by more input on two threads, straight into the reader's
  // buffer; the last chunk and smaller reads are opened one at a time, as before. What is
  // released and refused, and the error texts, stay exactly those of reading one chunk at a
  // time. When no second thread can be started, reading stays as it was.
  virtual void open_chunks_on_two_threads() = 0;
};

}  // namespace lockmere::age
