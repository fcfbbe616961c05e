/*
 * Moves an inner source's bytes to a reader through blocks that circulate between two threads: the
 * filling loop takes an empty block, fills it and queues it, and the reader uses it up and gives
 * it back. Both reading methods share one position, so they can alternate. An end or failure
 * travels on the block with the last bytes, so those bytes come out first.
 */
#include "decrypt/read_ahead_source.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace lockmere::decrypt {

ReadAheadSource::ReadAheadSource(age::Source& inner) : inner_(inner) {
  try {
    thread_ = std::thread([this] { fill_blocks(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    threaded_ = false;
  }
}

ReadAheadSource::~ReadAheadSource() {
  if (!threaded_) return;
  // The stop has to come first: the thread may be waiting for an empty block, and the join would
  // then never return.
  blocks_.stop();
  thread_.join();
}

void ReadAheadSource::fill_block(Block& block) {
  block.bytes.resize(kBlockBytes);
  block.size = 0;
  block.last = false;
  block.failed = false;
  block.error.clear();
  // Fills the whole block, so the reader takes few blocks however small the inner
  // source's reads are.
  while (block.size < block.bytes.size()) {
    auto got = inner_.read(std::span(block.bytes).subspan(block.size));
    if (!got) {
      block.last = true;
      block.failed = true;
      block.error = std::move(got.error());
      break;
    }
    if (*got == 0) {
      block.last = true;
      break;
    }
    block.size += *got;
  }
}

void ReadAheadSource::fill_blocks() {
  for (;;) {
    std::optional<Block> block = blocks_.take_empty();
    if (!block) return;
    fill_block(*block);
    const bool last = block->last;
    blocks_.put_full(std::move(*block));
    if (last) return;
  }
}

bool ReadAheadSource::advance() {
  // A loop, since a block can be empty: if the source ends after exactly 1 MiB, the first block is
  // full with last unset and the next has size 0 with last set.
  while (position_ == current_.size) {
    if (ended_ || current_.last) {
      ended_ = true;
      return false;
    }
    if (threaded_) {
      // The initial current_ did not come from the queue, so it is not given back.
      if (current_from_thread_) blocks_.give_back(std::move(current_));
      std::optional<Block> next = blocks_.take_full();
      if (!next) {  // the thread has been stopped
        ended_ = true;
        return false;
      }
      current_ = std::move(*next);
      current_from_thread_ = true;
    } else {
      fill_block(current_);
    }
    position_ = 0;
  }
  return true;
}

Result<std::size_t> ReadAheadSource::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (!advance()) {
    // The error is copied, not moved, so that later calls report it again.
    if (current_.failed) return fail(std::string(current_.error));
    return 0;
  }
  const std::size_t count = std::min(buffer.size(), current_.size - position_);
  std::memcpy(buffer.data(), current_.bytes.data() + position_, count);
  position_ += count;
  return count;
}

Result<std::span<const std::uint8_t>> ReadAheadSource::next_block() {
  if (!advance()) {
    if (current_.failed) return fail(std::string(current_.error));
    return std::span<const std::uint8_t>();
  }
  // Lent until the next call, which is when the block goes back to the thread.
  const std::span<const std::uint8_t> lent(current_.bytes.data() + position_,
                                           current_.size - position_);
  position_ = current_.size;
  return lent;
}

}  // namespace lockmere::decrypt
