#include "encrypt/archive_read_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace lockmere::encrypt {
namespace {

// What the producer's writes return once the consumer has stopped or a cancel has been
// requested; the consumer's own failure or the cancel is what gets reported.
constexpr std::string_view kStopped = "stopped on request";

}  // namespace

ReadAheadOutput::ReadAheadOutput(const CancelToken& cancel) : cancel_(cancel) {}

ReadAheadOutput::Block ReadAheadOutput::new_block() {
  return {std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize), 0, 0};
}

Status ReadAheadOutput::stopped_status() {
  return fail(std::string(kStopped));
}

Status ReadAheadOutput::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<std::uint8_t> space = buffer();
    if (space.empty()) return stopped_status();
    const std::size_t now = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), now);
    if (auto committed = commit(now); !committed) return committed;
    bytes = bytes.subspan(now);
  }
  return {};
}

std::span<std::uint8_t> ReadAheadOutput::buffer() {
  if (cancel_.requested()) return {};
  if ((!filling_ || filling_->used == kBlockSize) && !hand_over()) return {};
  return {filling_->bytes.get() + filling_->used, kBlockSize - filling_->used};
}

Status ReadAheadOutput::commit(std::size_t bytes) {
  // A cancel is seen at every entry's header and every read of file data.
  if (cancel_.requested()) return stopped_status();
  if (!filling_ || bytes > kBlockSize - filling_->used) {
    return fail("more bytes committed than the buffer holds");
  }
  filling_->used += bytes;
  return {};
}

Status ReadAheadOutput::hand_over() {
  std::unique_lock lock(mutex_);
  if (filling_ && filling_->used > 0) {
    full_.push_back(std::move(*filling_));
    changed_.notify_all();
  }
  filling_.reset();
  changed_.wait(lock, [&] { return abandoned_ || !free_.empty() || blocks_made_ < kBlockCount; });
  if (abandoned_) return stopped_status();
  if (!free_.empty()) {
    filling_ = std::move(free_.back());
    free_.pop_back();
  } else {
    lock.unlock();
    filling_ = new_block();
    lock.lock();
    ++blocks_made_;
  }
  filling_->used = 0;
  filling_->part = part_;
  return {};
}

void ReadAheadOutput::start_next_part() {
  std::lock_guard lock(mutex_);
  if (filling_ && filling_->used > 0) {
    full_.push_back(std::move(*filling_));
    changed_.notify_all();
    filling_.reset();
  }
  if (filling_) filling_->part = part_ + 1;
  ++part_;
}

void ReadAheadOutput::close(Status result) {
  std::lock_guard lock(mutex_);
  if (filling_ && filling_->used > 0) full_.push_back(std::move(*filling_));
  filling_.reset();
  result_ = std::move(result);
  closed_ = true;
  changed_.notify_all();
}

std::optional<ReadAheadOutput::Piece> ReadAheadOutput::next() {
  std::unique_lock lock(mutex_);
  if (taken_) {
    free_.push_back(std::move(*taken_));
    taken_.reset();
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return closed_ || !full_.empty(); });
  if (full_.empty()) return std::nullopt;
  taken_ = std::move(full_.front());
  full_.pop_front();
  return Piece{{taken_->bytes.get(), taken_->used}, taken_->part};
}

void ReadAheadOutput::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

Status write_read_ahead(
    ArchiveOutput& out, const CancelToken& cancel,
    const std::function<Status(ArchiveOutput& archive, const std::function<void()>& next_part)>&
        produce,
    const std::function<std::string(std::size_t part, const std::string& error)>&
        describe_output_failure) {
  ReadAheadOutput queue(cancel);
  std::thread producer;
  try {
    producer = std::thread([&] { queue.close(produce(queue, [&] { queue.start_next_part(); })); });
  } catch (const std::system_error&) {
    return produce(out, [] {});
  }
  // Stops and joins the producer on every way out, before the queue goes away.
  struct Joiner {
    ReadAheadOutput& queue;
    std::thread& thread;
    ~Joiner() {
      queue.abandon();
      thread.join();
    }
  } joiner{queue, producer};

  while (auto piece = queue.next()) {
    if (auto written = out.write(piece->bytes); !written) {
      return fail(describe_output_failure(piece->part, written.error()));
    }
  }
  return queue.result();
}

}  // namespace lockmere::encrypt
