#include "decrypt/archive_walk.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_set>

#include "common/utf8.hpp"
#include "decrypt/tar_header_check.hpp"
#include "names/entry_path.hpp"
#include "platform/byte_locale.hpp"
#include "platform/disk.hpp"
#include "platform/os_error.hpp"

namespace lockmere::decrypt {
namespace {

// libarchive converts pax path records from UTF-8 to the locale's character set, and in
// a UTF-8 locale it also normalises them, which would restore names other than the ones
// stored. Under the "C" locale it hands every path on as the bytes stored; we check
// those bytes ourselves. The switch affects this thread only and ends with the scope.
using platform::ByteLocaleScope;

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// Fills blocks of several chunks from a source that reads into the caller's buffer:
// libarchive hands file data back as pointers into the block, so each file write can be
// this large, and large writes cost the kernel far less per byte than one per 64 KiB chunk.
class FillingBlockSource final : public BlockSource {
 public:
  static constexpr std::size_t kBlockSize = 16 * age::kChunkSize;

  explicit FillingBlockSource(age::Source& source) : source_(source), block_(kBlockSize) {}

  Result<std::span<const std::uint8_t>> next_block() override {
    std::size_t filled = 0;
    while (filled < block_.size()) {
      auto got = source_.read(std::span(block_).subspan(filled));
      if (!got) {
        // Bytes authenticated before the failure are handed over first, so an archive entry
        // in them is judged before the damage after it; the source fails again next time.
        if (filled > 0) break;
        return fail(std::move(got.error()));
      }
      if (*got == 0) break;
      filled += *got;
    }
    return std::span<const std::uint8_t>(block_.data(), filled);
  }

 private:
  age::Source& source_;
  std::vector<std::uint8_t> block_;
};

// Feeds libarchive the source's blocks as they are. While an entry's headers are read, the
// feed also keeps every byte from where they start, so that they can be checked as stored
// (see tar_header_check.hpp); file data passes without being kept.
class StreamFeed {
 public:
  explicit StreamFeed(BlockSource& source) : source_(source) {}

  la_ssize_t read(archive* reader, const void** block) {
    keep_current_block();
    block_start_ += block_.size();
    block_ = {};
    auto next = source_.next_block();
    if (!next) {
      archive_set_error(reader, EIO, "%s", next.error().c_str());
      return -1;
    }
    block_ = *next;
    *block = block_.data();
    return static_cast<la_ssize_t>(block_.size());
  }

  // From here on, the bytes from `position` of the stream are kept until stop_keeping.
  void keep_from(std::uint64_t position) {
    kept_.clear();
    keeping_ = true;
    keep_from_ = position;
  }

  void stop_keeping() {
    keeping_ = false;
    kept_.clear();
    kept_.shrink_to_fit();
  }

  // The stream's bytes in [from, to), if they were kept (or are still in the current block).
  std::optional<std::vector<std::uint8_t>> kept_bytes(std::uint64_t from, std::uint64_t to) const {
    if (from > to || to > block_start_ + block_.size()) return std::nullopt;
    const std::uint64_t kept_start = block_start_ - kept_.size();
    if (from < kept_start) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(to - from));
    for (std::uint64_t at = from; at < to;) {
      if (at < block_start_) {
        const std::uint64_t end = std::min(to, block_start_);
        bytes.insert(bytes.end(), kept_.begin() + static_cast<std::ptrdiff_t>(at - kept_start),
                     kept_.begin() + static_cast<std::ptrdiff_t>(end - kept_start));
        at = end;
      } else {
        bytes.insert(bytes.end(), block_.begin() + static_cast<std::ptrdiff_t>(at - block_start_),
                     block_.begin() + static_cast<std::ptrdiff_t>(to - block_start_));
        at = to;
      }
    }
    return bytes;
  }

 private:
  // Called before the next block is taken (which may end the current one's life): the part
  // of the current block at or after the keep point joins the kept bytes, which therefore
  // always end where the current block starts.
  void keep_current_block() {
    if (!keeping_) return;
    const std::uint64_t block_end = block_start_ + block_.size();
    if (keep_from_ >= block_end) return;
    const std::uint64_t first = std::max(keep_from_, block_start_);
    kept_.insert(kept_.end(), block_.begin() + static_cast<std::ptrdiff_t>(first - block_start_),
                 block_.end());
  }

  BlockSource& source_;
  std::span<const std::uint8_t> block_;  // the current block, lent by the source
  std::uint64_t block_start_ = 0;        // where the current block starts in the stream
  bool keeping_ = true;
  std::uint64_t keep_from_ = 0;
  std::vector<std::uint8_t> kept_;  // the bytes just before the current block
};

la_ssize_t read_stream(archive* reader, void* context, const void** block) {
  return static_cast<StreamFeed*>(context)->read(reader, block);
}

Status stage_fail(std::string message) {
  return fail(std::string(kRestoreStage) + std::move(message));
}

Status reader_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return stage_fail(std::string("Could not read the decrypted archive: ") +
                    (text ? text : "unknown error"));
}

// The raw headers the reader has just consumed for one entry, checked as stored. Gives the
// path their pax records hold, as stored.
Result<std::optional<std::string>> check_headers_read(archive* reader, StreamFeed& feed) {
  const auto from = static_cast<std::uint64_t>(archive_read_header_position(reader));
  const auto to = static_cast<std::uint64_t>(archive_filter_bytes(reader, 0));
  auto headers = feed.kept_bytes(from, to);
  feed.stop_keeping();
  if (!headers) {
    return fail(std::string(kRestoreStage) +
                "Could not read the decrypted archive: its headers could not be checked.");
  }
  if (auto checked = check_entry_headers(*headers, from); !checked) {
    return fail(std::string(kRestoreStage) +
                "Could not read the decrypted archive: " + checked.error());
  }
  return stored_pax_path(*headers);
}

// The entry's path as stored. Under the "C" locale the reader hands paths on as stored,
// except on Windows: there it turns a pax path into normalised UTF-16 and that into the
// locale's single-byte characters, which no name beyond ASCII survives (it comes out as
// other bytes, or empty). There the pax record is taken as stored instead.
std::string_view stored_entry_path(archive_entry* entry,
                                   [[maybe_unused]] const std::optional<std::string>& pax_path) {
#ifdef _WIN32
  if (pax_path) return *pax_path;
#endif
  const char* stored = archive_entry_pathname(entry);
  return stored ? stored : "";
}

Status consumer_failure(std::string_view path, std::string_view error) {
  if (error.starts_with(kRestoreStage)) return fail(std::string(error));
  return stage_fail("Could not restore " + std::string(path) + ": " + std::string(error));
}

bool is_refused_type(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return true;
  switch (archive_entry_filetype(entry)) {
    case AE_IFLNK:
    case AE_IFCHR:
    case AE_IFBLK:
    case AE_IFIFO:
    case AE_IFSOCK:
      return true;
    default:
      return false;
  }
}

// Hands the file's data to the consumer at the offsets the archive gives (holes of a
// sparse file are skipped) and ends it with its full length. A failure of the archive is
// the reader's; a failure of the consumer is a restore failure naming the entry.
bool stop_requested(const CancelToken* cancel) {
  return cancel && cancel->requested();
}

Status stopped() {
  return fail(std::string(kStoppedOnRequest));
}

Status check_sparse_length(const CheckedEntry& checked, int free_space_fd) {
  if (!checked.sparse) return {};
  auto free_bytes = platform::free_space_at(free_space_fd);
  if (!free_bytes) return consumer_failure(checked.path, free_bytes.error());
  if (checked.recorded_size <= *free_bytes) return {};
  return stage_fail(
      "Archive entry is a sparse file longer than the free space at the destination: " +
      std::string(checked.path));
}

Status pass_file(archive* reader, EntryConsumer& consumer, const CheckedEntry& checked,
                 const CancelToken* cancel) {
  if (auto begun = consumer.begin_file(checked); !begun) {
    return consumer_failure(checked.path, begun.error());
  }
  std::uint64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return reader_failure(reader);
    if (stop_requested(cancel)) return stopped();
    if (size == 0) continue;
    const auto start = static_cast<std::uint64_t>(offset);
    auto passed =
        consumer.file_data(std::span(static_cast<const std::uint8_t*>(block), size), start);
    if (!passed) return consumer_failure(checked.path, passed.error());
    end = std::max(end, start + size);
  }
  // A sparse file may end in a hole, which no data block covers. Other files end with
  // their data (libarchive may report a GNU header's sparse length for them too).
  const std::uint64_t length = checked.sparse ? std::max(end, checked.recorded_size) : end;
  if (auto ended = consumer.end_file(length); !ended) {
    return consumer_failure(checked.path, ended.error());
  }
  return {};
}

}  // namespace

Status walk_archive(age::Source& decrypted, int free_space_fd, EntryConsumer& consumer,
                    const CancelToken* cancel) {
  FillingBlockSource blocks(decrypted);
  return walk_archive(blocks, free_space_fd, consumer, cancel);
}

Status walk_archive(BlockSource& decrypted, int free_space_fd, EntryConsumer& consumer,
                    const CancelToken* cancel) {
  ByteLocaleScope byte_locale;
  ArchiveReader reader(archive_read_new());
  if (!reader) return stage_fail("Could not start the archive reader.");
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_empty(reader.get());

  StreamFeed feed(decrypted);
  if (archive_read_open(reader.get(), &feed, nullptr, read_stream, nullptr) != ARCHIVE_OK) {
    return reader_failure(reader.get());
  }

  std::unordered_set<std::string> seen_keys;
  for (;;) {
    if (stop_requested(cancel)) return stopped();
    archive_entry* entry = nullptr;
    feed.keep_from(static_cast<std::uint64_t>(archive_filter_bytes(reader.get(), 0)));
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A damaged header makes the reader offer to search on for the next one: never here.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return reader_failure(reader.get());
    const auto pax_path = check_headers_read(reader.get(), feed);
    if (!pax_path) return fail(pax_path.error());
    const std::string_view path = stored_entry_path(entry, *pax_path);
    if (!is_valid_utf8(path)) {
      return stage_fail("Could not read the decrypted archive: an entry path is not valid UTF-8.");
    }
    auto checked = names::validate_entry_path(path);
    if (!checked) return stage_fail(checked.error());
    auto [seen, is_new] = seen_keys.insert(std::move(checked->collision_key));
    if (!is_new) return stage_fail(names::collision_message(path));
    if (is_refused_type(entry)) {
      return stage_fail("Archive entry type is not supported: " + std::string(path));
    }

    const CheckedEntry accepted{
        .path = path,
        .components = checked->components,
        .collision_key = *seen,
        .read_only = (archive_entry_mode(entry) & S_IWUSR) == 0,
        .modified = {static_cast<time_t>(archive_entry_mtime(entry)),
                     archive_entry_mtime_nsec(entry)},
        .recorded_size =
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)),
        .sparse = archive_entry_sparse_count(entry) > 0,
    };
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (auto added = consumer.add_folder(accepted); !added) {
        return consumer_failure(path, added.error());
      }
    } else {
      if (auto fits = check_sparse_length(accepted, free_space_fd); !fits) return fits;
      if (auto passed = pass_file(reader.get(), consumer, accepted, cancel); !passed) return passed;
    }
    // What remains of the entry (a folder's data, a file's padding) is read past now, so
    // that the next entry's headers start where the feed starts keeping.
    if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) return reader_failure(reader.get());
  }
  if (auto finished = consumer.finish(); !finished) return stage_fail(finished.error());
  return {};
}

}  // namespace lockmere::decrypt
