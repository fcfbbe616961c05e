/*
 * Collects bytes into blocks and writes them to fd_ on a background thread while the caller fills
 * the next one. Blocks circulate from filling_ through full_ to run(), and come back through
 * free_. mutex_ guards the two queues and the writing_, stopping_ and error_ states, with changed_
 * waking either side. A write error on the thread surfaces at a later hand-over or flush(). Call
 * flush() before destruction, because stopping drops blocks still queued.
 */
#include "encrypt/background_file_sink.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/write_all.hpp"

namespace lockmere::encrypt {

BackgroundFileSink::BackgroundFileSink(int fd) : fd_(fd) {
  filling_.reserve(kBlockSize);
  blocks_made_ = 1;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: write() writes each full block itself.
  }
}

BackgroundFileSink::~BackgroundFileSink() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that the thread cannot check its wait condition, miss the notification
    // and sleep on.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status BackgroundFileSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kBlockSize - filling_.size();
    const std::size_t now = std::min(room, bytes.size());
    filling_.insert(filling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(now));
    bytes = bytes.subspan(now);
    if (filling_.size() == kBlockSize) {
      if (auto handed = hand_over_filling_block(); !handed) return handed;
    }
  }
  return {};
}

Status BackgroundFileSink::flush() {
  if (!filling_.empty()) {
    if (auto handed = hand_over_filling_block(); !handed) return handed;
  }
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: run() removes a block before writing it, and writing_ covers
  // that gap.
  changed_.wait(lock, [&] { return (full_.empty() && !writing_) || error_; });
  if (error_) return fail(*error_);
  return {};
}

Status BackgroundFileSink::hand_over_filling_block() {
  if (!thread_.joinable()) {
    Status written = write_block(filling_);
    filling_.clear();
    return written;
  }
  std::unique_lock lock(mutex_);
  if (error_) return fail(*error_);
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  // Another block is made only when none is free, so a short output uses few and memory stays
  // within kBlockCount blocks.
  if (free_.empty() && blocks_made_ < kBlockCount) {
    ++blocks_made_;
    // Allocating needs no shared state, so the writing thread is not held up by it.
    lock.unlock();
    filling_ = Block();
    filling_.reserve(kBlockSize);
    return {};
  }
  changed_.wait(lock, [&] { return !free_.empty() || error_; });
  if (error_) return fail(*error_);
  filling_ = std::move(free_.back());
  free_.pop_back();
  // The returned block still holds the bytes already written; clearing drops them but keeps the
  // capacity.
  filling_.clear();
  return {};
}

Status BackgroundFileSink::write_block(const Block& block) {
  return write_all(fd_, std::as_bytes(std::span(block)));
}

void BackgroundFileSink::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || stopping_; });
    if (stopping_) return;
    Block block = std::move(full_.front());
    full_.pop_front();
    writing_ = true;
    // After a failure the rest is dropped: the file is incomplete and will be deleted.
    const bool skip = error_.has_value();
    lock.unlock();
    Status written = skip ? Status{} : write_block(block);
    lock.lock();
    writing_ = false;
    if (!written && !error_) error_ = written.error();
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace lockmere::encrypt
