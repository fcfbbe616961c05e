#include "files/background_file_sink.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/write_all.hpp"
#include "files/writeback.hpp"

namespace lockmere::files {

BackgroundFileSink::BackgroundFileSink(int fd) : fd_(fd), filling_(new_block()) {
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
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status BackgroundFileSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<std::uint8_t> space = filling_.free_space();
    const std::size_t now = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), now);
    filling_.used += now;
    bytes = bytes.subspan(now);
    if (filling_.used == kBlockSize) {
      if (auto handed = hand_over_filling_block(); !handed) return handed;
    }
  }
  return {};
}

std::span<std::uint8_t> BackgroundFileSink::room(std::size_t size) {
  if (size > kBlockSize) return {};
  {
    std::lock_guard lock(mutex_);
    if (error_) return {};
  }
  if (filling_.free_space().size() < size && !hand_over_filling_block()) return {};
  return filling_.free_space().first(size);
}

Status BackgroundFileSink::commit_room(std::size_t size) {
  if (size > filling_.free_space().size()) return fail("more bytes committed than the room lent");
  filling_.used += size;
  if (filling_.used == kBlockSize) return hand_over_filling_block();
  return {};
}

Status BackgroundFileSink::flush() {
  if (filling_.used > 0) {
    if (auto handed = hand_over_filling_block(); !handed) return handed;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (full_.empty() && !writing_) || error_; });
  if (error_) return fail(*error_);
  return {};
}

Status BackgroundFileSink::hand_over_filling_block() {
  std::unique_lock lock(mutex_);
  if (error_) return fail(*error_);
  if (!thread_.joinable()) {
    lock.unlock();
    Status written = write_block(filling_);
    filling_.used = 0;
    lock.lock();
    if (!written) error_ = written.error();
    return written;
  }
  // The next block is found before this one is handed over, so filling_ always has memory
  // behind it, even when the wait ends in a failure.
  Block next;
  if (free_.empty() && blocks_made_ < kBlockCount) {
    ++blocks_made_;
    next = new_block();
  } else {
    changed_.wait(lock, [&] { return !free_.empty() || error_; });
    if (error_) return fail(*error_);
    next = std::move(free_.back());
    free_.pop_back();
    next.used = 0;
  }
  full_.push_back(std::exchange(filling_, std::move(next)));
  changed_.notify_all();
  return {};
}

Status BackgroundFileSink::write_block(const Block& block) {
  if (auto written = write_all(fd_, std::as_bytes(std::span(block.bytes.get(), block.used)));
      !written) {
    return written;
  }
  // Only the thread that writes blocks (or the caller, without one) touches the count.
  const std::uint64_t from = written_;
  written_ += block.used;
  // The file is not read back while it is written, and a large one would otherwise push
  // the user's other files out of the cache: its pages go once they are on the disk.
  return push_towards_disk(fd_, from, written_, AfterWriteback::drop_cached);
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

}  // namespace lockmere::files
