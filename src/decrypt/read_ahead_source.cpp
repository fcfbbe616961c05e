#include "decrypt/read_ahead_source.hpp"

#include <algorithm>
#include <cstring>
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
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

ReadAheadSource::Block ReadAheadSource::fill_block(std::vector<std::uint8_t> bytes) {
  Block block;
  block.bytes = std::move(bytes);
  block.bytes.resize(kBlockBytes);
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
  return block;
}

void ReadAheadSource::fill_blocks() {
  for (;;) {
    std::vector<std::uint8_t> bytes;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || filled_.size() < kBlockCount; });
      if (stopping_) return;
      if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    Block block = fill_block(std::move(bytes));
    const bool last = block.last;
    {
      std::lock_guard lock(mutex_);
      filled_.push_back(std::move(block));
    }
    changed_.notify_all();
    if (last) return;
  }
}

void ReadAheadSource::take_next_block() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !filled_.empty(); });
  if (!current_.bytes.empty()) spare_.push_back(std::move(current_.bytes));
  current_ = std::move(filled_.front());
  filled_.pop_front();
  position_ = 0;
  lock.unlock();
  changed_.notify_all();
}

bool ReadAheadSource::advance() {
  while (position_ == current_.size) {
    if (ended_ || current_.last) {
      ended_ = true;
      return false;
    }
    if (threaded_) {
      take_next_block();
    } else {
      current_ = fill_block(std::move(current_.bytes));
      position_ = 0;
    }
  }
  return true;
}

Result<std::size_t> ReadAheadSource::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (!advance()) {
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
