#include "decrypt/queued_consumer.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace lockmere::decrypt {
namespace {

// The message the walk gives for a failure of its consumer with this entry.
std::string whole_message(std::string_view path, const std::string& error) {
  if (error.starts_with(kRestoreStage)) return error;
  return std::string(kRestoreStage) + "Could not restore " + std::string(path) + ": " + error;
}

}  // namespace

QueuedConsumer::QueuedConsumer(EntryWriter& writer) : writer_(writer) {
  try {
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
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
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
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  return {};
}

Status QueuedConsumer::hand_over() {
  std::unique_lock lock(mutex_);
  if (filling_ && !filling_->steps.empty()) {
    to_create_.push_back(std::move(*filling_));
    changed_.notify_all();
  }
  filling_.reset();
  changed_.wait(lock, [&] { return failure_ || !empty_.empty() || batches_made_ < kBatchCount; });
  if (failure_) return fail(*failure_);
  if (!empty_.empty()) {
    filling_ = std::move(empty_.back());
    empty_.pop_back();
  } else {
    ++batches_made_;
    lock.unlock();
    filling_.emplace();
    filling_->data.reserve(kBatchBytes);
  }
  return {};
}

Status QueuedConsumer::queue_entry(Kind kind, const CheckedEntry& entry) {
  if (!filling_ || filling_->entries.size() == kBatchEntries) {
    if (auto handed = hand_over(); !handed) return handed;
  } else if (auto failed = known_failure(); !failed) {
    return failed;
  }
  filling_->entries.push_back({std::string(entry.path), entry.components,
                               std::string(entry.collision_key), entry.read_only, entry.modified,
                               entry.recorded_size, entry.sparse});
  filling_->steps.push_back({kind, filling_->entries.size() - 1, 0, 0, 0});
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
  filling_->steps.push_back({Kind::kEndFile, 0, 0, 0, length});
  return known_failure();
}

Status QueuedConsumer::drain() {
  if (!threaded_) return {};
  std::unique_lock lock(mutex_);
  if (filling_ && !filling_->steps.empty()) {
    to_create_.push_back(std::move(*filling_));
    changed_.notify_all();
  }
  filling_.reset();
  changed_.wait(lock, [&] {
    return failure_ ||
           (to_create_.empty() && to_write_.empty() && !creating_batch_ && !writing_batch_);
  });
  if (failure_) return fail(*failure_);
  return {};
}

Status QueuedConsumer::finish() {
  if (auto drained = drain(); !drained) {
    // The walk puts the restore stage in front of what finish() returns.
    return fail(drained.error().substr(kRestoreStage.size()));
  }
  return writer_.finish();
}

void QueuedConsumer::run_creating() {
  std::unique_lock lock(mutex_);
  bool failed = false;  // a creation failed: what follows it is not created
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !to_create_.empty(); });
    if (stopping_) return;
    Batch batch = std::move(to_create_.front());
    to_create_.pop_front();
    creating_batch_ = true;
    const bool skip = failed || failure_.has_value();
    lock.unlock();
    if (!skip) {
      create_batch(batch);
      failed = batch.creation_failure.has_value();
    }
    lock.lock();
    creating_batch_ = false;
    to_write_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

void QueuedConsumer::create_batch(Batch& batch) {
  batch.created.resize(batch.entries.size());
  for (; batch.created_steps < batch.steps.size(); ++batch.created_steps) {
    const Step& step = batch.steps[batch.created_steps];
    if (step.kind != Kind::kFolder && step.kind != Kind::kBeginFile) continue;
    const Entry& entry = batch.entries[step.entry];
    Status done;
    if (step.kind == Kind::kFolder) {
      done = writer_.add_folder(checked(entry));
    } else if (auto created = writer_.create_file(checked(entry)); created) {
      batch.created[step.entry] = std::move(*created);
    } else {
      done = fail(std::move(created.error()));
    }
    if (!done) {
      batch.creation_failure = whole_message(entry.path, done.error());
      return;
    }
  }
}

void QueuedConsumer::run_writing() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !to_write_.empty(); });
    if (stopping_) return;
    Batch batch = std::move(to_write_.front());
    to_write_.pop_front();
    writing_batch_ = true;
    const bool skip = failure_.has_value();
    lock.unlock();
    if (!skip) write_batch(batch);
    batch.clear();
    lock.lock();
    writing_batch_ = false;
    empty_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

// Everything the creating thread got through, in order; then its failure, if it had one,
// unless a write before it failed first.
void QueuedConsumer::write_batch(Batch& batch) {
  for (std::size_t i = 0; i < batch.created_steps; ++i) {
    const Step& step = batch.steps[i];
    if (step.kind == Kind::kBeginFile) {
      const Entry& entry = batch.entries[step.entry];
      open_file_ = {std::move(batch.created[step.entry]), entry.path, entry.modified, 0};
      continue;
    }
    if (auto done = write_step(batch, step); !done) {
      std::lock_guard lock(mutex_);
      failure_ = whole_message(open_file_.path, done.error());
      return;
    }
  }
  if (batch.creation_failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(batch.creation_failure);
  }
}

Status QueuedConsumer::write_step(const Batch& batch, const Step& step) {
  switch (step.kind) {
    case Kind::kFolder:
    case Kind::kBeginFile:
      return {};
    case Kind::kData: {
      const auto bytes = std::span(batch.data).subspan(step.data_begin, step.data_size);
      if (auto wrote = writer_.write_file(open_file_.file.get(), bytes, step.offset); !wrote) {
        return wrote;
      }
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
