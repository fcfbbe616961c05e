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

// Feeds libarchive the source's blocks as they are. While an entry's headers are read,
// the feed reads them too (see tar_header_check.hpp), before libarchive is handed the
// bytes they are in: the reading is complete by the time libarchive has read the entry,
// and headers past the limits are refused before libarchive takes them in. File data
// passes without being looked at or kept.
class StreamFeed {
 public:
  explicit StreamFeed(BlockSource& source) : source_(source) {}

  la_ssize_t read(archive* reader, const void** block) {
    if (scanning_) keep_current_block();
    block_start_ += block_.size();
    block_ = {};
    auto next = source_.next_block();
    if (!next) {
      archive_set_error(reader, EIO, "%s", next.error().c_str());
      return -1;
    }
    block_ = *next;
    if (scanning_) {
      scan();
      if (limit_) {
        archive_set_error(reader, EINVAL, "%s", limit_->c_str());
        return -1;
      }
    }
    *block = block_.data();
    return static_cast<la_ssize_t>(block_.size());
  }

  // The headers of the next entry start at `position`: reads what of them is at hand.
  void begin_entry(std::uint64_t position) {
    start_ = position;
    scan_ = {};
    limit_.reset();
    window_.clear();
    scanning_ = true;
    scan();
  }

  // Why the headers being read are refused before libarchive reads on, if they are.
  const std::optional<std::string>& limit() const { return limit_; }

  // The reading of the entry's headers, when it is complete.
  std::optional<EntryReading> end_entry() {
    scanning_ = false;
    window_.clear();
    window_.shrink_to_fit();
    if (scan_.outcome != HeaderScan::Outcome::read) return std::nullopt;
    return std::move(scan_.reading);
  }

 private:
  static constexpr std::size_t kFirstLook = 8192;

  // Before the next block is taken (which may end the current one's life), the part of
  // the current block from the headers' start joins the window, which therefore always
  // holds the headers' bytes up to where the current block starts.
  void keep_current_block() {
    const std::uint64_t block_end = block_start_ + block_.size();
    if (start_ >= block_end) return;
    const std::uint64_t first = std::max(start_, block_start_);
    window_.insert(window_.end(), block_.begin() + static_cast<std::ptrdiff_t>(first - block_start_),
                   block_.end());
  }

  // Reads the headers from their start up to the end of the current block. Headers that
  // start in the current block are read where they are; headers that began in an earlier
  // one are read from the window with the current block's first bytes (most headers end
  // there), or all of it.
  void scan() {
    const std::uint64_t block_end = block_start_ + block_.size();
    if (start_ >= block_start_) {
      const auto bytes = start_ >= block_end ? std::span<const std::uint8_t>()
                                             : block_.subspan(static_cast<std::size_t>(start_ - block_start_));
      take(read_entry_headers(bytes, start_));
      return;
    }
    const std::size_t kept = window_.size();
    for (std::size_t look = std::min(kFirstLook, block_.size());; look = block_.size()) {
      window_.insert(window_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(look));
      HeaderScan scanned = read_entry_headers(window_, start_);
      window_.resize(kept);
      if (scanned.outcome != HeaderScan::Outcome::need_more || look == block_.size()) {
        take(std::move(scanned));
        return;
      }
    }
  }

  void take(HeaderScan scanned) {
    if (scanned.outcome == HeaderScan::Outcome::need_more) return;
    scanning_ = false;  // read, or refused: the bytes after are not needed
    if (scanned.outcome == HeaderScan::Outcome::over_limit) limit_ = scanned.limit;
    scan_ = std::move(scanned);
  }

  BlockSource& source_;
  std::span<const std::uint8_t> block_;  // the current block, lent by the source
  std::uint64_t block_start_ = 0;        // where the current block starts in the stream
  bool scanning_ = false;                // the current entry's headers are not read yet
  std::uint64_t start_ = 0;              // where they start
  std::vector<std::uint8_t> window_;     // their bytes before the current block
  HeaderScan scan_;
  std::optional<std::string> limit_;
};

la_ssize_t read_stream(archive* reader, void* context, const void** block) {
  return static_cast<StreamFeed*>(context)->read(reader, block);
}

// A failure of the restore stage, for a Result of any kind.
std::unexpected<std::string> stage_fail(std::string message) {
  return fail(std::string(kRestoreStage) + std::move(message));
}

Status reader_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return stage_fail(std::string("Could not read the decrypted archive: ") +
                    (text ? text : "unknown error"));
}

constexpr std::string_view kReaderText = "Could not read the decrypted archive: ";

Status read_refusal(std::string_view description) {
  return stage_fail(std::string(kReaderText) + std::string(description));
}

// The entry's headers and libarchive's reading of them disagree.
Status read_differently(std::uint64_t position, std::string_view what) {
  return read_refusal("the archive reader reads the entry at byte " + std::to_string(position) +
                      " differently: " + std::string(what) + ".");
}

// Whether libarchive hands this name on as stored. Under the "C" locale it does, except on
// Windows: there it turns a pax path into normalised UTF-16 and that into the locale's
// single-byte characters, which no name beyond ASCII survives. The name restored is the
// headers' own reading everywhere, so both systems restore the same names.
bool reader_keeps_name([[maybe_unused]] std::string_view path) {
#ifdef _WIN32
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
#else
  return true;
#endif
}

// libarchive's reading of the entry against the headers' own: the same headers, name,
// type and size.
Status compare_readings(archive* reader, archive_entry* entry,
                        const std::optional<EntryReading>& reading, std::uint64_t from) {
  const auto to = static_cast<std::uint64_t>(archive_filter_bytes(reader, 0));
  if (reading && reading->refusal) return read_refusal(*reading->refusal);
  if (!reading || reading->ends_archive ||
      reading->start != static_cast<std::uint64_t>(archive_read_header_position(reader)) ||
      reading->data_start != to) {
    return read_differently(from, "where its headers end");
  }
  const char* name = archive_entry_pathname(entry);
  if (reader_keeps_name(reading->path) && reading->path != std::string_view(name ? name : "")) {
    return read_differently(from, "its name");
  }
  if (reading->kind == EntryKind::refused) return {};
  const auto type = archive_entry_filetype(entry);
  if (type == 0) return read_differently(from, "it has no type");
  const bool linked =
      archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
  // libarchive makes a file named with a trailing "/" a folder only when it did not warn
  // about the entry; otherwise it reads it as a file, with data.
  const bool same_type = type == (reading->kind == EntryKind::file ? AE_IFREG : AE_IFDIR);
  if (linked || !same_type) return read_differently(from, "its type");
  if (archive_entry_size(entry) != reading->reader_size) {
    return read_differently(from, "its size");
  }
  return {};
}

Status consumer_failure(std::string_view path, std::string_view error) {
  if (error.starts_with(kRestoreStage)) return fail(std::string(error));
  return stage_fail("Could not restore " + std::string(path) + ": " + std::string(error));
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

// Hands the file's data to the consumer at the offsets the archive gives (holes of a
// sparse file are skipped) and ends it with its full length. Each block libarchive gives
// must be the next part of the pieces the headers put the data in, so no data lands
// outside the file's recorded length or anywhere the checks did not see. A failure of
// the archive is the reader's; a failure of the consumer is a restore failure naming the
// entry.
Status pass_file(archive* reader, EntryConsumer& consumer, const CheckedEntry& checked,
                 const EntryReading& reading, const CancelToken* cancel) {
  if (auto begun = consumer.begin_file(checked); !begun) {
    return consumer_failure(checked.path, begun.error());
  }
  std::size_t piece = 0;
  std::uint64_t into_piece = 0;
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
    if (piece == reading.pieces.size() || offset < 0 ||
        start != reading.pieces[piece].offset + into_piece ||
        size > reading.pieces[piece].length - into_piece) {
      return read_differently(reading.start, "where its data lies");
    }
    into_piece += size;
    if (into_piece == reading.pieces[piece].length) {
      ++piece;
      into_piece = 0;
    }
    auto passed =
        consumer.file_data(std::span(static_cast<const std::uint8_t*>(block), size), start);
    if (!passed) return consumer_failure(checked.path, passed.error());
  }
  if (piece != reading.pieces.size()) return read_differently(reading.start, "where its data lies");
  if (auto ended = consumer.end_file(reading.length); !ended) {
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
  std::uint64_t next_entry = 0;  // where the next entry's headers start, by their own reading
  for (;;) {
    if (stop_requested(cancel)) return stopped();
    archive_entry* entry = nullptr;
    const auto from = static_cast<std::uint64_t>(archive_filter_bytes(reader.get(), 0));
    if (from != next_entry) return read_differently(next_entry, "where its data ends");
    feed.begin_entry(from);
    if (feed.limit()) return read_refusal(*feed.limit());
    int status = archive_read_next_header(reader.get(), &entry);
    if (feed.limit()) return read_refusal(*feed.limit());
    const std::optional<EntryReading> reading = feed.end_entry();
    if (status == ARCHIVE_EOF) {
      if (reading && !reading->ends_archive) return read_differently(from, "where the archive ends");
      if (reading && reading->refusal) return read_refusal(*reading->refusal);
      break;
    }
    // A damaged header makes the reader offer to search on for the next one: never here.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return reader_failure(reader.get());
    if (auto same = compare_readings(reader.get(), entry, reading, from); !same) {
      return same;
    }
    const std::string_view path = reading->path;
    if (!is_valid_utf8(path)) {
      return read_refusal("an entry path is not valid UTF-8.");
    }
    auto checked = names::validate_entry_path(path);
    if (!checked) return stage_fail(checked.error());
    auto [seen, is_new] = seen_keys.insert(std::move(checked->collision_key));
    if (!is_new) return stage_fail(names::collision_message(path));
    // Decided by the entry's own type byte: a hard link with an empty target is a hard link.
    if (reading->kind == EntryKind::refused) {
      return stage_fail("Archive entry type is not supported: " + std::string(path));
    }

    const CheckedEntry accepted{
        .path = path,
        .components = checked->components,
        .collision_key = *seen,
        .read_only = (archive_entry_mode(entry) & S_IWUSR) == 0,
        .modified = {static_cast<time_t>(archive_entry_mtime(entry)),
                     archive_entry_mtime_nsec(entry)},
        .recorded_size = reading->length,
        .sparse = reading->sparse,
    };
    if (reading->kind == EntryKind::folder) {
      if (auto added = consumer.add_folder(accepted); !added) {
        return consumer_failure(path, added.error());
      }
    } else {
      if (auto fits = check_sparse_length(accepted, free_space_fd); !fits) return fits;
      if (auto passed = pass_file(reader.get(), consumer, accepted, *reading, cancel); !passed) {
        return passed;
      }
    }
    // What remains of the entry (a folder's data, a file's padding) is read past now, so
    // that the next entry's headers start where the feed starts reading them.
    if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) return reader_failure(reader.get());
    next_entry = reading->next_header();
  }
  if (auto finished = consumer.finish(); !finished) return stage_fail(finished.error());
  return {};
}

}  // namespace lockmere::decrypt
