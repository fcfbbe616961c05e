#pragma once

// Makes the archive on a thread of its own while the calling thread encrypts it. Opening
// and reading many small files costs a system call or more each, and sealing their bytes
// costs about as much again: on two cores the two overlap instead of adding up.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/cancellation.hpp"
#include "common/result.hpp"
#include "encrypt/tar_writer.hpp"
#include "files/hand_over.hpp"

namespace lockmere::encrypt {

// The producing side's output: archive bytes gathered into blocks, each full block queued
// for the consumer. At most kBlockCount blocks exist, so memory stays flat whatever the
// selection holds (every entry takes at least one 512-byte header, so the queue bounds
// the entries ahead as well as the bytes), and a slow consumer holds the producer back.
// Two blocks of 1 MiB rather than more, smaller ones: a full block starts and ends on a
// payload chunk boundary, and the encryptor seals the whole chunks of one write straight
// from it, 15 at a time across two threads, where small blocks would mean small batches.
class ReadAheadOutput final : public ArchiveOutput {
 public:
  static constexpr std::size_t kBlockSize = 1024 * 1024;
  static constexpr std::size_t kBlockCount = 2;

  explicit ReadAheadOutput(const CancelToken& cancel);

  Status write(std::span<const std::uint8_t> bytes) override;
  std::span<std::uint8_t> buffer() override;
  Status commit(std::size_t bytes) override;

  // Bytes written from here on belong to the next part (the archive's end after its
  // entries), so that a failure of the consumer can say which part it was writing.
  void start_next_part();
  // The producer is done: what is queued is all there is, then `result` is reported.
  void close(Status result);

  // Consumer side. The next block in order (the previous one is given back for reuse),
  // or nothing once the producer has closed and every block was taken.
  struct Piece {
    std::span<const std::uint8_t> bytes;
    std::size_t part = 0;
  };
  std::optional<Piece> next();
  // What the producer closed with; valid once next() has returned nothing.
  Status result() const { return result_; }
  // The consumer stops taking blocks: every later write of the producer fails.
  void abandon();

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;  // null until the block is first filled
    std::size_t used = 0;
    std::size_t part = 0;
  };

  // Queues the filling block and takes a free one, waiting for one when all are in use.
  Status hand_over();
  Status stopped_status();

  const CancelToken& cancel_;
  std::optional<Block> filling_;  // producer's
  std::size_t part_ = 0;          // producer's
  std::optional<Block> taken_;    // consumer's: the block last returned by next()
  files::HandOver<Block> blocks_{kBlockCount};
  Status result_;  // set before the hand-over closes, read after it has run dry
};

// Runs `produce` on its own thread with a ReadAheadOutput, and writes what it produces
// into `out` in order on the calling thread. The first failure in archive order wins: a
// failure of `out` is turned into a message by `describe_output_failure` with the part it
// happened in, and stops the producer; a failure of `produce` is returned as it is once
// everything before it has been written. Without a thread, `produce` writes into `out`
// directly.
Status write_read_ahead(
    ArchiveOutput& out, const CancelToken& cancel,
    const std::function<Status(ArchiveOutput& archive, const std::function<void()>& next_part)>&
        produce,
    const std::function<std::string(std::size_t part, const std::string& error)>&
        describe_output_failure);

}  // namespace lockmere::encrypt
