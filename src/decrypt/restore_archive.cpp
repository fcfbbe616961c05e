#include "decrypt/restore_archive.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "common/saturating.hpp"
#include "decrypt/queued_consumer.hpp"
#include "decrypt/restore_writer.hpp"
#include "files/flush_behind.hpp"
#include "files/writeback.hpp"
#include "names/entry_path.hpp"
#include "platform/disk.hpp"
#include "platform/file_io.hpp"
#include "platform/file_times.hpp"
#include "platform/os_error.hpp"
#include "platform/sparse_file.hpp"

namespace lockmere::decrypt {
namespace {

Status pwrite_all(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    auto wrote = platform::write_some_at(fd, std::as_bytes(std::span(data, size)), offset);
    if (!wrote) return fail(wrote.error());
    if (*wrote == 0) return fail(os_error_text(EIO));
    data += *wrote;
    size -= *wrote;
    offset += *wrote;
  }
  return {};
}

// Writes accepted entries below the destination folder.
class DiskWriter final : public EntryWriter {
 public:
  explicit DiskWriter(int destination_fd) : folders_(destination_fd) {}

  Status add_folder(const CheckedEntry& entry) override {
    return folders_.make_folder(entry.components, entry.read_only, entry.path);
  }

  Result<UniqueFd> create_file(const CheckedEntry& entry) override {
    auto file = folders_.create_file(entry.components, entry.read_only);
    if (!file) return fail(file.error());
    // A name already there is one the archive names twice in a way the keys did not catch.
    if (!*file) return fail(std::string(kRestoreStage) + names::collision_message(entry.path));
    // Holes must cost no disk before any data or length is set. Where the file system has
    // no holes, the file takes its whole length, which the free-space check has allowed.
    if (entry.sparse) static_cast<void>(platform::mark_file_sparse((*file)->get()));
    return std::move(**file);
  }

  Status write_file(int file, std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    if (auto written = pwrite_all(file, bytes.data(), bytes.size(), offset); !written) {
      return written;
    }
    // A large file goes to the disk while the restore runs, so the final sync of the file
    // system waits for little. Its pages stay cached: the user may open it next.
    const std::uint64_t end = offset + bytes.size();
    if (auto pushed =
            files::push_towards_disk(file, offset, end, files::AfterWriteback::keep_cached);
        !pushed) {
      return pushed;
    }
    if (end < files::FlushBehind::kFlushStep) return {};
    // Files are written on two threads: each begins on the one that creates it.
    std::lock_guard lock(flushing_mutex_);
    std::unique_ptr<files::FlushBehind>& flushing = flushing_[file];
    if (!flushing) flushing = std::make_unique<files::FlushBehind>(file);
    return flushing->wrote_up_to(end);
  }

  Status close_file(UniqueFd file, std::uint64_t length, std::uint64_t data_end,
                    const timespec& modified) override {
    if (auto flushing = stop_flushing(file.get())) {
      // An early flush's error may not be reported again by a later one.
      if (auto flushed = flushing->finish(); !flushed) return flushed;
    }
    if (length > data_end) {
      if (auto sized = platform::set_file_length(file.get(), length); !sized) return sized;
    }
    // Where the whole file system cannot be flushed at the end, each file is flushed here.
    if (platform::files_need_their_own_flush()) {
      if (auto flushed = platform::flush_file_data(file.get()); !flushed) return flushed;
    }
    // The Unix epoch itself reads as "no time" on some systems; one second later does not.
    timespec when = modified;
    if (when.tv_sec == 0 && when.tv_nsec == 0) when.tv_sec = 1;
    if (auto dated = platform::set_modified_time(file.get(), when.tv_sec, when.tv_nsec); !dated) {
      return dated;
    }
    if (file.close() != 0) return fail(last_os_error());
    restored_bytes_ = saturating_add(restored_bytes_, length);
    return {};
  }

  std::uint64_t restored_bytes() const { return restored_bytes_; }

  Status finish() override { return folders_.finish(); }

 private:
  // The early flushing of `file`, taken out of the table; null when it has none.
  std::unique_ptr<files::FlushBehind> stop_flushing(int file) {
    std::lock_guard lock(flushing_mutex_);
    auto found = flushing_.find(file);
    if (found == flushing_.end()) return nullptr;
    auto flushing = std::move(found->second);
    flushing_.erase(found);
    return flushing;
  }

  RestoreWriter folders_;
  std::uint64_t restored_bytes_ = 0;  // the lengths of the files written so far
  // The large files being written, each flushed behind its writing.
  std::mutex flushing_mutex_;
  std::map<int, std::unique_ptr<files::FlushBehind>> flushing_;
};

}  // namespace

Result<std::uint64_t> restore_archive(age::Source& decrypted, int destination_fd,
                                      const CancelToken* cancel) {
  DiskWriter disk(destination_fd);
  {
    // Files are created on one thread and written on another while this one decrypts
    // and checks what follows them. The queue is gone, and its threads with it, before
    // the caller looks at or removes what was written.
    QueuedConsumer queued(disk);
    if (auto walked = walk_archive(decrypted, destination_fd, queued, cancel); !walked) {
      // An entry the walk had already handed over failed first: that is the message.
      if (walked.error() == kStoppedOnRequest) return fail(walked.error());
      if (auto earlier = queued.drain(); !earlier) return fail(earlier.error());
      return fail(walked.error());
    }
  }
  return disk.restored_bytes();
}

}  // namespace lockmere::decrypt
