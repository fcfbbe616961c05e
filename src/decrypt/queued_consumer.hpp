#pragma once

// Hands accepted entries to a writer on two threads of its own. A restore of many small
// files spends more time creating, writing and closing files than decrypting and checking
// the archive: one thread creates folders and files in archive order and writes the data
// that came with them, another writes the rest of a file's data and dates and closes the
// files, and the calling thread decrypts and checks what follows them.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "decrypt/archive_walk.hpp"
#include "files/hand_over.hpp"

namespace lockmere::decrypt {

// Writes accepted entries in two halves. add_folder and create_file are called in archive
// order on one thread, close_file in archive order on another, each file's after its
// creation; write_file on either, but for any one file in order, between its creation and
// its close; finish after all of them. A failure is the writer's own text ({error}),
// reported as "Could not restore {path}: {error}", except a text that already starts with
// kRestoreStage (a refusal, such as a collision), passed as it is.
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  virtual Status add_folder(const CheckedEntry& entry) = 0;
  // The file created under the entry's name, open for writing.
  virtual Result<UniqueFd> create_file(const CheckedEntry& entry) = 0;
  virtual Status write_file(int file, std::span<const std::uint8_t> bytes,
                            std::uint64_t offset) = 0;
  // Makes the file `length` long (its data ended at `data_end`; any rest is a hole),
  // dates it `modified` and closes it.
  virtual Status close_file(UniqueFd file, std::uint64_t length, std::uint64_t data_end,
                            const timespec& modified) = 0;
  // After the last entry; a failure here is a whole message.
  virtual Status finish() = 0;
};

// Entries and their data are copied into batches; each full batch goes to the creating
// thread (which also writes the data of the files it creates), then to the writing thread,
// then back to be filled again. At most kBatchCount
// batches exist, each holding at most kBatchBytes of data and kBatchEntries entries, so
// memory stays flat and a slow disk holds the walk back.
//
// The writer's failures keep their archive order: the first of them, as the whole message
// the walk would give for that entry, is returned by the next call after it is known, and
// nothing queued after it is done. finish() waits for everything queued, then finishes the
// writer on the calling thread. If the threads cannot be started, every call goes straight
// to the writer.
class QueuedConsumer final : public EntryConsumer {
 public:
  static constexpr std::size_t kBatchBytes = 512 * 1024;
  static constexpr std::size_t kBatchEntries = 1024;
  static constexpr std::size_t kBatchCount = 8;

  explicit QueuedConsumer(EntryWriter& writer);
  QueuedConsumer(const QueuedConsumer&) = delete;
  QueuedConsumer& operator=(const QueuedConsumer&) = delete;
  // Stops the threads without doing what is still queued.
  ~QueuedConsumer() override;

  Status add_folder(const CheckedEntry& entry) override;
  Status begin_file(const CheckedEntry& entry) override;
  Status file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) override;
  Status end_file(std::uint64_t length) override;
  // A failure of a queued entry comes back without the restore stage, which the walk adds
  // to whatever finish() returns; the writer's own failure comes back as it is.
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
    // Only the first entry_count entries are in use. The rest are kept from earlier fills
    // so that their strings' storage is reused rather than allocated again for every entry.
    std::vector<Entry> entries;
    std::size_t entry_count = 0;
    std::vector<Step> steps;
    std::vector<std::uint8_t> data;
    // Filled by the creating thread: the file made for each kBeginFile entry, and how many
    // steps it got through; when fewer than all, the whole message of the one that failed.
    // It also writes the data of the files it creates in the batch (their data steps follow
    // their kBeginFile), leaving the writing thread only the data of a file begun in an
    // earlier batch; data_end holds where each such file's written data ends.
    std::vector<UniqueFd> created;
    std::vector<std::uint64_t> data_end;
    std::size_t created_steps;
    std::optional<std::string> creation_failure;

    // Written out (not a member initialiser) so that std::optional<Batch> sees a default
    // constructor while the enclosing class is still being defined.
    Batch() : created_steps(0) {}
    void clear() {
      entry_count = 0;
      steps.clear();
      data.clear();
      created.clear();
      data_end.clear();
      created_steps = 0;
      creation_failure.reset();
    }
  };
  // The file being written: a file's data may run on over several batches.
  struct OpenFile {
    UniqueFd file;
    std::string path;
    timespec modified{};
    std::uint64_t data_end = 0;
  };

  Status queue_entry(Kind kind, const CheckedEntry& entry);
  // Queues the filling batch and takes an empty one. Returns a failure already known.
  Status hand_over();
  Status known_failure();
  // Keeps the first failure among the queued entries (whole message).
  void note_failure(std::string message);
  void stop_threads();
  void run_creating();
  void run_writing();
  void create_batch(Batch& batch);
  void write_batch(Batch& batch);
  Status write_step(const Batch& batch, const Step& step);

  static CheckedEntry checked(const Entry& entry);

  EntryWriter& writer_;
  std::optional<Batch> filling_;  // the calling thread's
  OpenFile open_file_;            // the writing thread's (the calling thread's without threads)

  // Filled batches go to the creating thread, created ones to the writing thread, and
  // written ones back to the calling thread to be filled again.
  files::HandOver<Batch> to_create_{kBatchCount};
  files::HandOver<Batch> to_write_{kBatchCount};  // a queue only: its batches are to_create_'s

  std::mutex failure_mutex_;
  std::optional<std::string> failure_;  // whole message, restore stage included
  std::atomic<bool> failed_{false};     // failure_ is set: lets the threads look unlocked
  bool threaded_ = false;
  std::thread creating_thread_;
  std::thread writing_thread_;
};

}  // namespace lockmere::decrypt
