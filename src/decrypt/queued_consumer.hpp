#pragma once

// Hands accepted entries to another consumer on a thread of its own. A restore of many
// small files spends as much time creating, writing and closing files as it spends
// decrypting and checking the archive; on two cores the two overlap instead of adding up.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decrypt/archive_walk.hpp"

namespace lockmere::decrypt {

// Entries and their data are copied into batches, and each full batch goes to the thread.
// At most kBatchCount batches exist, each holding at most kBatchBytes of data and
// kBatchEntries entries, so memory stays flat and a slow disk holds the walk back.
//
// The inner consumer's failures keep their order: its first failure, as the whole message
// the walk would give for that entry, is returned by the next call after it is known, and
// nothing queued after it is done. finish() waits for everything queued, then finishes the
// inner consumer on the calling thread. If the thread cannot be started, every call goes
// straight to the inner consumer.
class QueuedConsumer final : public EntryConsumer {
 public:
  static constexpr std::size_t kBatchBytes = 512 * 1024;
  static constexpr std::size_t kBatchEntries = 1024;
  static constexpr std::size_t kBatchCount = 8;

  explicit QueuedConsumer(EntryConsumer& inner);
  QueuedConsumer(const QueuedConsumer&) = delete;
  QueuedConsumer& operator=(const QueuedConsumer&) = delete;
  // Stops the thread without doing what is still queued.
  ~QueuedConsumer() override;

  Status add_folder(const CheckedEntry& entry) override;
  Status begin_file(const CheckedEntry& entry) override;
  Status file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) override;
  Status end_file(std::uint64_t length) override;
  // A failure of a queued entry comes back without the restore stage, which the walk adds
  // to whatever finish() returns; the inner consumer's own failure comes back as it is.
  Status finish() override;

  // Waits for everything queued and returns the first failure among it, as the whole
  // message the walk would have given. For a walk that stopped on a failure of its own:
  // a failure of an earlier entry comes first.
  Status drain();

 private:
  struct Entry {
    std::string path;
    Components components;
    std::string collision_key;
    bool read_only = false;
    timespec modified{};
    std::uint64_t recorded_size = 0;
    bool sparse = false;
  };
  enum class Kind { kFolder, kBeginFile, kData, kEndFile };
  struct Step {
    Kind kind;
    std::size_t entry = 0;       // kFolder, kBeginFile: index into Batch::entries
    std::size_t data_begin = 0;  // kData: where its bytes are in Batch::data
    std::size_t data_size = 0;
    std::uint64_t offset = 0;  // kData: the file offset; kEndFile: the file's length
  };
  struct Batch {
    std::vector<Entry> entries;
    std::vector<Step> steps;
    std::vector<std::uint8_t> data;
    void clear() {
      entries.clear();
      steps.clear();
      data.clear();
    }
  };

  Status queue_entry(Kind kind, const CheckedEntry& entry);
  // Queues the filling batch and takes an empty one. Returns a failure already known.
  Status hand_over();
  Status known_failure();
  void run();
  void run_batch(const Batch& batch);
  Status run_step(const Batch& batch, const Step& step);

  EntryConsumer& inner_;
  std::optional<Batch> filling_;  // the calling thread's
  std::string current_path_;      // the worker's: the file its data steps belong to

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> full_;
  std::vector<Batch> empty_;
  std::size_t batches_made_ = 0;
  bool running_batch_ = false;
  bool stopping_ = false;
  std::optional<std::string> failure_;  // whole message, restore stage included
  std::thread thread_;                  // not joinable when it could not be started
};

}  // namespace lockmere::decrypt
