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

QueuedConsumer::QueuedConsumer(EntryConsumer& inner) : inner_(inner) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: every call goes straight to the inner consumer.
  }
}

QueuedConsumer::~QueuedConsumer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status QueuedConsumer::known_failure() {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  return {};
}

Status QueuedConsumer::hand_over() {
  std::unique_lock lock(mutex_);
  if (filling_ && !filling_->steps.empty()) {
    full_.push_back(std::move(*filling_));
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
  if (!thread_.joinable()) return inner_.add_folder(entry);
  return queue_entry(Kind::kFolder, entry);
}

Status QueuedConsumer::begin_file(const CheckedEntry& entry) {
  if (!thread_.joinable()) return inner_.begin_file(entry);
  return queue_entry(Kind::kBeginFile, entry);
}

Status QueuedConsumer::file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (!thread_.joinable()) return inner_.file_data(bytes, offset);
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
  if (!thread_.joinable()) return inner_.end_file(length);
  if (!filling_) {
    if (auto handed = hand_over(); !handed) return handed;
  }
  filling_->steps.push_back({Kind::kEndFile, 0, 0, 0, length});
  return known_failure();
}

Status QueuedConsumer::drain() {
  if (!thread_.joinable()) return {};
  std::unique_lock lock(mutex_);
  if (filling_ && !filling_->steps.empty()) {
    full_.push_back(std::move(*filling_));
    changed_.notify_all();
  }
  filling_.reset();
  changed_.wait(lock, [&] { return failure_ || (full_.empty() && !running_batch_); });
  if (failure_) return fail(*failure_);
  return {};
}

Status QueuedConsumer::finish() {
  if (auto drained = drain(); !drained) {
    // The walk puts the restore stage in front of what finish() returns.
    return fail(drained.error().substr(kRestoreStage.size()));
  }
  return inner_.finish();
}

void QueuedConsumer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !full_.empty(); });
    if (stopping_) return;
    Batch batch = std::move(full_.front());
    full_.pop_front();
    running_batch_ = true;
    const bool skip = failure_.has_value();
    lock.unlock();
    if (!skip) run_batch(batch);
    batch.clear();
    lock.lock();
    running_batch_ = false;
    empty_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

void QueuedConsumer::run_batch(const Batch& batch) {
  for (const Step& step : batch.steps) {
    if (auto done = run_step(batch, step); !done) {
      std::lock_guard lock(mutex_);
      failure_ = whole_message(current_path_, done.error());
      return;
    }
  }
}

Status QueuedConsumer::run_step(const Batch& batch, const Step& step) {
  switch (step.kind) {
    case Kind::kFolder:
    case Kind::kBeginFile: {
      const Entry& entry = batch.entries[step.entry];
      current_path_ = entry.path;
      const CheckedEntry checked{
          .path = entry.path,
          .components = entry.components,
          .collision_key = entry.collision_key,
          .read_only = entry.read_only,
          .modified = entry.modified,
          .recorded_size = entry.recorded_size,
          .sparse = entry.sparse,
      };
      return step.kind == Kind::kFolder ? inner_.add_folder(checked) : inner_.begin_file(checked);
    }
    case Kind::kData:
      return inner_.file_data(std::span(batch.data).subspan(step.data_begin, step.data_size),
                              step.offset);
    case Kind::kEndFile:
      return inner_.end_file(step.offset);
  }
  return {};
}

}  // namespace lockmere::decrypt
