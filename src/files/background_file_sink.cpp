#include "files/background_file_sink.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "files/writeback.hpp"
#include "platform/write_all.hpp"

namespace lockmere::files {

BackgroundFileSink::BackgroundFileSink(int fd) : fd_(fd), filling_(take_block()) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: write() writes each full block itself.
  }
}

BackgroundFileSink::~BackgroundFileSink() {
  if (!thread_.joinable()) return;
  blocks_.stop();
  thread_.join();
}

BackgroundFileSink::Block BackgroundFileSink::take_block() {
  // Only the destructor stops the hand-over, so a block always comes.
  Block block = std::move(*blocks_.take_empty());
  if (!block.bytes) block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  block.used = 0;
  return block;
}

Status BackgroundFileSink::known_error() {
  std::lock_guard lock(error_mutex_);
  if (error_) return fail(*error_);
  return {};
}

void BackgroundFileSink::note_error(std::string error) {
  std::lock_guard lock(error_mutex_);
  if (!error_) error_ = std::move(error);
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
  if (size > kBlockSize || !known_error()) return {};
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
  if (thread_.joinable()) blocks_.wait_until_done(1);  // the filling block is ours
  // An early flush's error may not be reported again by the final one.
  if (Status flushed = flush_behind_.finish(); !flushed) note_error(flushed.error());
  return known_error();
}

Status BackgroundFileSink::hand_over_filling_block() {
  if (auto failed = known_error(); !failed) return failed;
  if (!thread_.joinable()) {
    Status written = write_block(filling_);
    filling_.used = 0;
    if (!written) note_error(written.error());
    return written;
  }
  // The next block is found before this one is handed over, so filling_ always has memory
  // behind it. After a failure the thread gives blocks back without writing them.
  Block next = take_block();
  blocks_.put_full(std::exchange(filling_, std::move(next)));
  return known_error();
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
  if (auto pushed = push_towards_disk(fd_, from, written_, AfterWriteback::drop_cached); !pushed) {
    return pushed;
  }
  return flush_behind_.wrote_up_to(written_);
}

void BackgroundFileSink::run() {
  while (std::optional<Block> block = blocks_.take_full()) {
    // After a failure the rest is dropped: the file is incomplete and will be deleted.
    if (known_error()) {
      if (Status written = write_block(*block); !written) note_error(written.error());
    }
    blocks_.give_back(std::move(*block));
  }
}

}  // namespace lockmere::files
