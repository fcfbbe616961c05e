#pragma once

// A file writer whose writes happen on a thread of its own, so that the kernel's copy of one
// part of the file overlaps the making of the next (sealing it when encrypting, decrypting
// it when restoring): on a two-core machine that is the difference between the sum and the
// larger of the two costs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "age/age.hpp"
#include "common/result.hpp"
#include "files/flush_behind.hpp"
#include "files/hand_over.hpp"

namespace lockmere::files {

// Bytes are gathered into blocks and each full block goes to the writing thread. At most
// kBlockCount blocks exist, so memory stays bounded and a slow disk holds the producer back.
// Written data is pushed towards the disk in steps as it goes (files/writeback.hpp) and
// flushed a step behind (files/flush_behind.hpp), so that the final flush waits only for
// the last few MiB.
// The first write error is kept: every later write and flush returns it. If the thread
// cannot be started, blocks are written on the caller's thread instead.
class BackgroundFileSink final : public age::Sink {
 public:
  static constexpr std::size_t kBlockSize = 1024 * 1024;
  static constexpr std::size_t kBlockCount = 4;

  // `fd` is an empty file, written from its start.
  explicit BackgroundFileSink(int fd);
  BackgroundFileSink(const BackgroundFileSink&) = delete;
  BackgroundFileSink& operator=(const BackgroundFileSink&) = delete;
  // Stops the thread. Blocks not yet written by then are dropped: without a successful
  // flush() the file is incomplete anyway.
  ~BackgroundFileSink() override;

  Status write(std::span<const std::uint8_t> bytes) override;
  // Room in the current block; a block without enough room left is handed over first.
  std::span<std::uint8_t> room(std::size_t size) override;
  Status commit_room(std::size_t size) override;
  bool lends_room() const override { return true; }

  // Hands over the partly filled block and waits until everything has reached the file.
  Status flush();

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;  // null until the block is first filled
    std::size_t used = 0;
    std::span<std::uint8_t> free_space() { return {bytes.get() + used, kBlockSize - used}; }
  };

  // A free block to fill, waiting for one while all are in use.
  Block take_block();
  Status hand_over_filling_block();
  Status write_block(const Block& block);
  Status known_error();
  void note_error(std::string error);
  void run();

  const int fd_;
  HandOver<Block> blocks_{kBlockCount};
  std::uint64_t written_ = 0;  // bytes written to the file, which starts empty
  FlushBehind flush_behind_{fd_};
  Block filling_;

  std::mutex error_mutex_;
  std::optional<std::string> error_;  // the first write error
  std::thread thread_;                // not joinable when the thread could not be started
};

}  // namespace lockmere::files
