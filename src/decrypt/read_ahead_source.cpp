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

void ReadAheadSource::fill_blocks() {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || filled_.size() < kBlockCount; });
      if (stopping_) return;
      if (!spare_.empty()) {
        block.bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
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

Result<std::size_t> ReadAheadSource::read(std::span<std::uint8_t> buffer) {
  if (!threaded_) return inner_.read(buffer);
  if (buffer.empty()) return 0;
  while (position_ == current_.size) {
    if (ended_ || current_.last) {
      ended_ = true;
      if (current_.failed) return fail(std::string(current_.error));
      return 0;
    }
    take_next_block();
  }
  const std::size_t count = std::min(buffer.size(), current_.size - position_);
  std::memcpy(buffer.data(), current_.bytes.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace lockmere::decrypt
