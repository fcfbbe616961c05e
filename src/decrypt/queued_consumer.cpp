/*
 * Restores archive entries on two background threads while the caller goes on reading. The caller
 * packs entries and data into batches; the creating thread makes folders and files and writes the
 * data of files begun in the same batch; the writing thread then handles the remaining data and
 * closes files in order. Emptied batches return to the caller for reuse. The first failure noted
 * is kept, and later calls return it. If the threads cannot be started, each call goes directly to
 * the writer.
 */
#include "decrypt/queued_consumer.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace lockmere::decrypt {
namespace {

// The message the walk gives for a failure of its consumer with this entry.
std::string whole_message(std::string_view path, const std::string& error) {
  // A message that already carries the stage is passed through, so the prefix is not added twice.
  if (error.starts_with(kRestoreStage)) return error;
  return std::string(kRestoreStage) + "Could not restore " + std::string(path) + ": " + error;
}

}  // namespace

QueuedConsumer::QueuedConsumer(EntryWriter& writer) : writer_(writer) {
  try {
    // The second thread can fail to start while this one is already running, so threaded_ is set
    // only after both exist.
    creating_thread_ = std::thread([this] { run_creating(); });
    writing_thread_ = std::thread([this] { run_writing(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // Not both threads: every call goes straight to the writer.
    stop_threads();
  }
}

QueuedConsumer::~QueuedConsumer() {
  stop_threads();
}

void QueuedConsumer::stop_threads() {
  // Both queues are stopped before either join, because each thread uses both of them and could be
  // waiting on the one still running.
  to_create_.stop();
  to_write_.stop();
  if (creating_thread_.joinable()) creating_thread_.join();
  if (writing_thread_.joinable()) writing_thread_.join();
}

CheckedEntry QueuedConsumer::checked(const Entry& entry) {
  return CheckedEntry{
      .path = entry.path,
      .components = entry.components,
      .collision_key = entry.collision_key,
      .read_only = entry.read_only,
      .modified = entry.modified,
      .recorded_size = entry.recorded_size,
      .sparse = entry.sparse,
  };
}

Status QueuedConsumer::known_failure() {
  // The acquire pairs with the release in note_failure, so a true flag means that failure_ is set.
  // Without a failure no lock is taken.
  if (!failed_.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(failure_mutex_);
  return fail(*failure_);
}

void QueuedConsumer::note_failure(std::string message) {
  std::lock_guard lock(failure_mutex_);
  // The first message wins; later ones are often only consequences of it.
  if (failure_) return;
  failure_ = std::move(message);
  failed_.store(true, std::memory_order_release);
}

Status QueuedConsumer::hand_over() {
  // A batch without steps is kept and filled further instead of being sent.
  if (filling_ && !filling_->steps.empty()) {
    to_create_.put_full(std::move(*filling_));
    filling_.reset();
  }
  // After a failure the threads skip what is queued, so a batch comes back soon.
  if (!filling_) filling_ = to_create_.take_empty();
  if (!filling_) return fail("the restore's threads were stopped");
  // file_data never fills a batch beyond this size, so its inserts do not reallocate.
  filling_->data.reserve(kBatchBytes);
  return known_failure();
}

Status QueuedConsumer::queue_entry(Kind kind, const CheckedEntry& entry) {
  if (!filling_ || filling_->entry_count == kBatchEntries) {
    if (auto handed = hand_over(); !handed) return handed;
  } else if (auto failed = known_failure(); !failed) {
    return failed;
  }
  Batch& batch = *filling_;
  // entry_count, not the vector's size, says how many entries are in use, so a slot left from an
  // earlier round is overwritten and its string memory reused.
  if (batch.entry_count == batch.entries.size()) batch.entries.emplace_back();
  Entry& kept = batch.entries[batch.entry_count];
  kept.path.assign(entry.path);
  kept.components = entry.components;
  kept.collision_key.assign(entry.collision_key);
  kept.read_only = entry.read_only;
  kept.modified = entry.modified;
  kept.recorded_size = entry.recorded_size;
  kept.sparse = entry.sparse;
  batch.steps.push_back({kind, batch.entry_count, 0, 0, 0});
  ++batch.entry_count;
  return {};
}

Status QueuedConsumer::add_folder(const CheckedEntry& entry) {
  if (!threaded_) return writer_.add_folder(entry);
  return queue_entry(Kind::kFolder, entry);
}

Status QueuedConsumer::begin_file(const CheckedEntry& entry) {
  if (!threaded_) {
    auto created = writer_.create_file(entry);
    if (!created) return fail(created.error());
    // Without threads the caller owns open_file_; with them only the writing thread touches it, so
    // it needs no lock.
    open_file_ = {std::move(*created), std::string(entry.path), entry.modified, 0};
    return {};
  }
  return queue_entry(Kind::kBeginFile, entry);
}

Status QueuedConsumer::file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (!threaded_) {
    if (auto wrote = writer_.write_file(open_file_.file.get(), bytes, offset); !wrote) {
      return wrote;
    }
    open_file_.data_end = std::max(open_file_.data_end, offset + bytes.size());
    return {};
  }
  while (!bytes.empty()) {
    if (!filling_ || filling_->data.size() == kBatchBytes) {
      if (auto handed = hand_over(); !handed) return handed;
    }
    // Data that does not fit is split. With 100 bytes of room and 250 bytes at offset 1000, one
    // step takes 100 at 1000, and the next batch takes 150 at 1100 if it can hold that many.
    const std::size_t now = std::min(bytes.size(), kBatchBytes - filling_->data.size());
    const std::size_t begin = filling_->data.size();
    filling_->data.insert(filling_->data.end(), bytes.begin(), bytes.begin() + now);
    filling_->steps.push_back({Kind::kData, 0, begin, now, offset});
    bytes = bytes.subspan(now);
    offset += now;
  }
  return known_failure();
}

Status QueuedConsumer::end_file(std::uint64_t length) {
  if (!threaded_) {
    return writer_.close_file(std::move(open_file_.file), length, open_file_.data_end,
                              open_file_.modified);
  }
  if (!filling_) {
    if (auto handed = hand_over(); !handed) return handed;
  }
  // For this kind of step the offset field carries the file's final length, which write_step hands
  // to close_file.
  filling_->steps.push_back({Kind::kEndFile, 0, 0, 0, length});
  return known_failure();
}

Status QueuedConsumer::drain() {
  if (!threaded_) return {};
  if (filling_) {
    if (filling_->steps.empty()) {
      to_create_.give_back(std::move(*filling_));
    } else {
      to_create_.put_full(std::move(*filling_));
    }
    filling_.reset();
  }
  // The writing thread notes a failure before it gives the batch back, so after this wait the
  // answer below covers everything that was queued.
  to_create_.wait_until_done();
  return known_failure();
}

Status QueuedConsumer::finish() {
  if (auto drained = drain(); !drained) {
    // The walk puts the restore stage in front of what finish() returns.
    return fail(drained.error().substr(kRestoreStage.size()));
  }
  return writer_.finish();
}

void QueuedConsumer::run_creating() {
  bool failed = false;  // a creation failed: what follows it is not created
  while (std::optional<Batch> batch = to_create_.take_full()) {
    // The local flag is needed because the writing thread publishes a creation failure only when
    // it reaches that batch, and this thread may already be several batches ahead.
    if (!failed && !failed_.load(std::memory_order_acquire)) {
      create_batch(*batch);
      failed = batch->creation_failure.has_value();
    }
    // Skipped batches are passed on too; otherwise they would never return to the caller, and
    // drain would keep waiting for them.
    to_write_.put_full(std::move(*batch));
  }
}

// Takes a batch as far as it can without touching files from earlier batches. Given data of A, end
// of A, begin B, data of B, it leaves A's data alone, creates B and writes B's data. The writing
// thread then writes A's data, closes A, takes over B and skips the data already written.
void QueuedConsumer::create_batch(Batch& batch) {
  batch.created.resize(batch.entry_count);
  batch.data_end.assign(batch.entry_count, 0);
  std::optional<std::size_t> file;  // the entry of the file begun last in this batch
  for (; batch.created_steps < batch.steps.size(); ++batch.created_steps) {
    const Step& step = batch.steps[batch.created_steps];
    Status done;
    std::size_t failed_entry = step.entry;
    switch (step.kind) {
      case Kind::kFolder:
        done = writer_.add_folder(checked(batch.entries[step.entry]));
        break;
      case Kind::kBeginFile:
        if (auto created = writer_.create_file(checked(batch.entries[step.entry])); created) {
          batch.created[step.entry] = std::move(*created);
          file = step.entry;
        } else {
          done = fail(std::move(created.error()));
        }
        break;
      case Kind::kData:
        // The data of a file begun in an earlier batch is the writing thread's.
        if (!file) break;
        failed_entry = *file;
        done = writer_.write_file(batch.created[*file].get(),
                                  std::span(batch.data).subspan(step.data_begin, step.data_size),
                                  step.offset);
        if (done) {
          batch.data_end[*file] = std::max(batch.data_end[*file], step.offset + step.data_size);
        }
        break;
      // Closing is left to the writing thread, which knows when all of a file's data is in place.
      case Kind::kEndFile:
        break;
    }
    // Returning here leaves created_steps at the failed step, so write_batch carries out only the
    // steps before it.
    if (!done) {
      batch.creation_failure = whole_message(batch.entries[failed_entry].path, done.error());
      return;
    }
  }
}

void QueuedConsumer::run_writing() {
  while (std::optional<Batch> batch = to_write_.take_full()) {
    // After a failure the batch is emptied without being written, which keeps batches flowing back
    // to a caller that waits for one.
    if (!failed_.load(std::memory_order_acquire)) write_batch(*batch);
    batch->clear();
    to_create_.give_back(std::move(*batch));
  }
}

// Everything the creating thread got through, in order; then its failure, if it had one,
// unless a write before it failed first.
void QueuedConsumer::write_batch(Batch& batch) {
  bool begun_in_batch = false;  // the open file's data was written by the creating thread
  for (std::size_t i = 0; i < batch.created_steps; ++i) {
    const Step& step = batch.steps[i];
    if (step.kind == Kind::kBeginFile) {
      const Entry& entry = batch.entries[step.entry];
      // The file moves from the batch into open_file_ because its data may continue in later
      // batches, while this batch is cleared and reused. The end of the data written so far comes
      // along with it.
      open_file_ = {std::move(batch.created[step.entry]), entry.path, entry.modified,
                    batch.data_end[step.entry]};
      begun_in_batch = true;
      continue;
    }
    // Data ahead of the first begun file belongs to a file from an earlier batch and is written
    // here; data after it was written during creation.
    if (step.kind == Kind::kData && begun_in_batch) continue;
    if (auto done = write_step(batch, step); !done) {
      note_failure(whole_message(open_file_.path, done.error()));
      return;
    }
  }
  if (batch.creation_failure) note_failure(std::move(*batch.creation_failure));
}

Status QueuedConsumer::write_step(const Batch& batch, const Step& step) {
  switch (step.kind) {
    // The creating thread has already carried out these steps.
    case Kind::kFolder:
    case Kind::kBeginFile:
      return {};
    case Kind::kData: {
      const auto bytes = std::span(batch.data).subspan(step.data_begin, step.data_size);
      if (auto wrote = writer_.write_file(open_file_.file.get(), bytes, step.offset); !wrote) {
        return wrote;
      }
      // Keeps the furthest byte written, not the sum of the sizes, because steps carry their own
      // offsets and may leave gaps.
      open_file_.data_end = std::max(open_file_.data_end, step.offset + bytes.size());
      return {};
    }
    case Kind::kEndFile:
      return writer_.close_file(std::move(open_file_.file), step.offset, open_file_.data_end,
                                open_file_.modified);
  }
  return {};
}

}  // namespace lockmere::decrypt
