#pragma once

// Reads a source ahead on a thread of its own. Verifying a container does nothing with its
// data but check it, so reading and decrypting the payload cost as much as walking and
// checking the archive; on two cores the two overlap instead of adding up.

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "age/age.hpp"
#include "decrypt/block_source.hpp"
#include "files/hand_over.hpp"

namespace lockmere::decrypt {

// The thread fills blocks of kBlockBytes from the inner source in order, at most
// kBlockCount of them ahead of the reader, so memory stays flat. The reader gets exactly
// the bytes the inner source gave, and the inner source's failure or end at the same place
// in the stream as a direct reader would. The inner source is only ever read on the
// thread; the destructor stops the thread and waits for it, so the inner source (and
// whatever it reads from) can be closed once this object is gone. If the thread cannot be
// started, the reader fills each block itself when it needs it.
//
// Two ways to read, which may follow one another: `read` copies into the caller's
// buffer, `next_block` lends what remains of the current block.
class ReadAheadSource final : public age::Source, public BlockSource {
 public:
  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  static constexpr std::size_t kBlockCount = 4;

  explicit ReadAheadSource(age::Source& inner);
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;
  ~ReadAheadSource() override;

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  Result<std::span<const std::uint8_t>> next_block() override;

 private:
  struct Block {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
    bool last = false;    // the inner source ended or failed after these bytes
    bool failed = false;  // it failed, with error
    std::string error;
  };

  // Fills `block` from the inner source, reusing its storage.
  void fill_block(Block& block);
  void fill_blocks();
  // Makes bytes available in current_, or returns false with ended_ set at the end.
  bool advance();

  age::Source& inner_;
  // kBlockCount blocks filled or being filled ahead, and the one being read.
  files::HandOver<Block> blocks_{kBlockCount + 1};

  // The reader's side: the block being read and how far.
  Block current_;
  bool current_from_thread_ = false;  // current_ is to be given back to the thread
  std::size_t position_ = 0;
  bool ended_ = false;
  std::thread thread_;
  bool threaded_ = false;
};

}  // namespace lockmere::decrypt
