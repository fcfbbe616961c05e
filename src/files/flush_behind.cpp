#include "files/flush_behind.hpp"

#include <system_error>
#include <utility>

#include "platform/disk.hpp"
#include "platform/file_io.hpp"

namespace lockmere::files {

FlushBehind::~FlushBehind() {
  static_cast<void>(finish());
}

Status FlushBehind::known_error() {
  if (error_) return fail(*error_);
  return {};
}

Status FlushBehind::wrote_up_to(std::uint64_t end) {
  std::unique_lock lock(mutex_);
  if (auto failed = known_error(); !failed) return failed;
  written_ = end;
  if (written_ - flushed_ < kFlushStep) return {};
  if (!thread_tried_) {
    thread_tried_ = true;
    // Without a descriptor or a thread the final flush does all the work, as it would have
    // anyway.
    own_fd_ = platform::duplicate_descriptor(fd_);
    if (own_fd_) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
  return {};
}

Status FlushBehind::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return known_error();
}

void FlushBehind::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || written_ - flushed_ >= kFlushStep; });
    // What is left when the writer is done belongs to the final flush, made by the owner
    // of the file once this has stopped.
    if (stopping_) return;
    const std::uint64_t covered = written_;
    lock.unlock();
    Status flushed = platform::flush_file_data(own_fd_.get());
    lock.lock();
    if (!flushed) {
      error_ = flushed.error();
      return;
    }
    flushed_ = covered;
  }
}

}  // namespace lockmere::files
