/*
 * Runs a producer on a second thread that gathers archive bytes into blocks, while the calling
 * thread takes those blocks in order and writes them to the real output. A block's ownership moves
 * with it through blocks_, so filling_ and part_ belong to the producer and taken_ to the
 * consumer, with no lock here. The producer ends with close(), the consumer with abandon().
 */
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

Status ReadAheadOutput::stopped_status() {
  return fail(std::string(kStopped));
}

// Copies through buffer() and commit(), so both ways of writing share the same cancel and space
// checks. Input larger than the free space is split: 1,500,000 bytes into an empty block go in as
// 1,048,576 and then 451,424.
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
  // A block that has just become full stays here until more space is asked for or the part ends.
  // An empty span therefore means stopped, never full.
  if ((!filling_ || filling_->used == kBlockSize) && !hand_over()) return {};
  return {filling_->bytes.get() + filling_->used, kBlockSize - filling_->used};
}

Status ReadAheadOutput::commit(std::size_t bytes) {
  // A cancel is seen at every entry's header and every read of file data.
  if (cancel_.requested()) return stopped_status();
  // used never exceeds kBlockSize, so this subtraction cannot wrap, whereas adding bytes to used
  // could.
  if (!filling_ || bytes > kBlockSize - filling_->used) {
    return fail("more bytes committed than the buffer holds");
  }
  filling_->used += bytes;
  return {};
}

Status ReadAheadOutput::hand_over() {
  if (filling_ && filling_->used > 0) blocks_.put_full(std::move(*filling_));
  filling_ = blocks_.take_empty();
  if (!filling_) return stopped_status();
  // The memory stays with its block, so a reused one skips the allocation. It may hold old or
  // uninitialised bytes, which is why readers get only the first used bytes.
  if (!filling_->bytes)
    filling_->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  filling_->used = 0;
  filling_->part = part_;
  return {};
}

void ReadAheadOutput::start_next_part() {
  // A block carries a single part number, so a partly filled one is queued early rather than mixed
  // with bytes of the next part.
  if (filling_ && filling_->used > 0) {
    blocks_.put_full(std::move(*filling_));
    filling_.reset();
  }
  // An empty block was labelled when it was taken, so it needs the new number; otherwise a failure
  // writing the next part would be reported under the old one.
  if (filling_) filling_->part = part_ + 1;
  ++part_;
}

void ReadAheadOutput::close(Status result) {
  if (filling_ && filling_->used > 0) blocks_.put_full(std::move(*filling_));
  filling_.reset();
  result_ = std::move(result);
  blocks_.close();
}

std::optional<ReadAheadOutput::Piece> ReadAheadOutput::next() {
  // Ends the life of the previous Piece: its span points into the block that goes back to be
  // refilled.
  if (taken_) blocks_.give_back(std::move(*taken_));
  taken_ = blocks_.take_full();
  if (!taken_) return std::nullopt;
  return Piece{{taken_->bytes.get(), taken_->used}, taken_->part};
}

void ReadAheadOutput::abandon() {
  blocks_.stop();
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
    // The thread never started, so nothing has been produced yet and the whole archive can be
    // written from the beginning.
    return produce(out, [] {});
  }
  // Stops and joins the producer on every way out, before the queue goes away.
  struct Joiner {
    ReadAheadOutput& queue;
    std::thread& thread;
    // The order matters: on an early return the producer may be waiting for a free block, and
    // joining before abandon() could then wait forever.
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
