#pragma once

// Flushes a file that is being written to stable storage on a thread of its own, a step
// behind the writer. Write-back alone (files/writeback.hpp) moves the data to the disk's
// own cache, or a virtual machine's host's, and the final flush then waits for all of it
// to reach the medium: about as long again as the writing took. Flushed as it goes, the
// final flush finds only what came after the last of these flushes. Durability still rests
// on that final flush; these flushes only leave it less to do.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::files {

class FlushBehind {
 public:
  // How much new data makes the next flush worth starting.
  static constexpr std::uint64_t kFlushStep = 64 * 1024 * 1024;

  // Flushes through a descriptor of its own, so `fd` may be closed at any time.
  explicit FlushBehind(int fd) : fd_(fd) {}
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;
  ~FlushBehind();

  // The file now holds `end` bytes written front to back. Starts the thread the first time
  // there is a step's worth; without a thread nothing is flushed early. Fails with the
  // error of an earlier flush: a later flush may no longer report it, so the file must be
  // taken as failed.
  Status wrote_up_to(std::uint64_t end);

  // Waits for a flush under way and stops. The first flush error, if any.
  Status finish();

 private:
  void run();
  Status known_error();

  const int fd_;
  UniqueFd own_fd_;  // the thread's duplicate of fd_
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;  // the file's length as last told
  std::uint64_t flushed_ = 0;  // what the last finished flush covered
  bool stopping_ = false;
  bool thread_tried_ = false;
  std::optional<std::string> error_;
  std::thread thread_;
};

}  // namespace lockmere::files
