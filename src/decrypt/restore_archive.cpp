#include "decrypt/restore_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/os_error.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "decrypt/restore_writer.hpp"
#include "files/background_file_sink.hpp"
#include "names/entry_path.hpp"

namespace lockmere::decrypt {
namespace {

// libarchive converts pax path records from UTF-8 to the locale's character set, and in
// a UTF-8 locale it also normalises them, which would restore names other than the ones
// stored. Under the "C" locale it hands every path on as the bytes stored; we check
// those bytes ourselves. The switch affects this thread only and ends with the scope.
class ByteLocaleScope {
 public:
  ByteLocaleScope() : locale_(::newlocale(LC_ALL_MASK, "C", locale_t{})) {
    if (locale_ != locale_t{}) previous_ = ::uselocale(locale_);
  }
  ~ByteLocaleScope() {
    if (locale_ == locale_t{}) return;
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  ByteLocaleScope(const ByteLocaleScope&) = delete;
  ByteLocaleScope& operator=(const ByteLocaleScope&) = delete;

 private:
  locale_t locale_;
  locale_t previous_{};
};

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// Feeds libarchive from the decrypted stream in blocks of several chunks: libarchive hands
// file data back as pointers into this block, so each file write can be this large, and
// large writes cost the kernel far less per byte than one per 64 KiB chunk.
struct StreamFeed {
  static constexpr std::size_t kBlockSize = 16 * age::kChunkSize;
  age::Source& source;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBlockSize);
};

la_ssize_t read_stream(archive* reader, void* context, const void** block) {
  auto* feed = static_cast<StreamFeed*>(context);
  std::span<std::uint8_t> space(feed->buffer);
  std::size_t filled = 0;
  while (filled < space.size()) {
    auto got = feed->source.read(space.subspan(filled));
    if (!got) {
      // Bytes authenticated before the failure are handed over first, so an archive entry
      // in them is judged before the damage after it; the source fails again next time.
      if (filled > 0) break;
      archive_set_error(reader, EIO, "%s", got.error().c_str());
      return -1;
    }
    if (*got == 0) break;
    filled += *got;
  }
  *block = feed->buffer.data();
  return static_cast<la_ssize_t>(filled);
}

std::unexpected<std::string> stage_fail(std::string message) {
  return fail(std::string(kRestoreStage) + std::move(message));
}

std::unexpected<std::string> reader_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return stage_fail(std::string("Could not read the decrypted archive: ") +
                    (text ? text : "unknown error"));
}

std::unexpected<std::string> write_failure(std::string_view path, std::string_view error) {
  return stage_fail("Could not restore " + std::string(path) + ": " + std::string(error));
}

std::unexpected<std::string> collision_failure(std::string_view path) {
  return stage_fail(names::collision_message(path));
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

bool is_read_only(archive_entry* entry) {
  return (archive_entry_mode(entry) & S_IWUSR) == 0;
}

// Files from this size on are written in the background (see copy_file_data); for smaller
// ones, starting a thread costs more than the overlap gains.
constexpr la_int64_t kBackgroundMinimum = 8 * 1024 * 1024;

Status pwrite_all(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t wrote = ::pwrite(fd, data, size, offset);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (wrote == 0) return fail(os_error_text(EIO));
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
    offset += wrote;
  }
  return {};
}

// Copies the entry's data into the file at the offsets the archive gives (holes of a
// sparse file stay holes), gives it its full length and the entry's time. A failure
// of the archive is the reader's; a failure of the file is a write failure.
Result<std::uint64_t> copy_file_data(archive* reader, archive_entry* entry, int fd,
                                     std::string_view path) {
  // A large file is written by a thread of its own, so that the kernel's copy of one block
  // into the file overlaps the decryption of the next. It takes the data in order through
  // the file position; a block out of order (not expected outside sparse files, which never
  // go this way) ends that and is written where it belongs.
  std::optional<files::BackgroundFileSink> background;
  if (archive_entry_sparse_count(entry) == 0 && archive_entry_size(entry) >= kBackgroundMinimum) {
    background.emplace(fd);
  }
  off_t end = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return reader_failure(reader);
    if (size == 0) continue;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    if (background && offset != end) {
      if (auto flushed = background->flush(); !flushed) return write_failure(path, flushed.error());
      background.reset();
    }
    Status wrote = background ? background->write(std::span(bytes, size))
                              : pwrite_all(fd, reinterpret_cast<const char*>(bytes), size, offset);
    if (!wrote) return write_failure(path, wrote.error());
    end = std::max(end, static_cast<off_t>(offset + static_cast<la_int64_t>(size)));
  }
  if (background) {
    if (auto flushed = background->flush(); !flushed) return write_failure(path, flushed.error());
    background.reset();
  }
  // A sparse file may end in a hole, which no data block covers. Other files end with
  // their data (libarchive may report a GNU header's sparse length for them too).
  const off_t length = static_cast<off_t>(archive_entry_size(entry));
  if (archive_entry_sparse_count(entry) > 0 && length > end) {
    if (::ftruncate(fd, length) != 0) return write_failure(path, last_os_error());
    end = length;
  }

  // The Unix epoch itself reads as "no time" on some systems; one second later does not.
  timespec when{static_cast<time_t>(archive_entry_mtime(entry)), archive_entry_mtime_nsec(entry)};
  if (when.tv_sec == 0 && when.tv_nsec == 0) when.tv_sec = 1;
  const timespec times[2] = {when, when};
  if (::futimens(fd, times) != 0) return write_failure(path, last_os_error());
  return static_cast<std::uint64_t>(end);
}

// A sparse entry costs a few bytes in the archive whatever its length; restored, it is a
// file of that length, which any copy that does not keep holes writes out in full.
// One longer than the free space of the destination's file system is refused.
Status check_sparse_length(archive_entry* entry, int destination_fd, std::string_view path) {
  if (archive_entry_sparse_count(entry) == 0) return {};
  struct statvfs space {};
  if (::fstatvfs(destination_fd, &space) != 0) return write_failure(path, last_os_error());
  const auto length =
      static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
  std::uint64_t free_bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(space.f_bavail),
                             static_cast<std::uint64_t>(space.f_frsize), &free_bytes)) {
    return {};
  }
  if (length <= free_bytes) return {};
  return stage_fail(
      "Archive entry is a sparse file longer than the free space at the destination: " +
      std::string(path));
}

// Writes one accepted entry; returns the number of bytes it restored.
Result<std::uint64_t> restore_entry(archive* reader, archive_entry* entry, RestoreWriter& writer,
                                    int destination_fd, const Components& components,
                                    std::string_view path) {
  if (archive_entry_filetype(entry) == AE_IFDIR) {
    if (auto made = writer.make_folder(components, is_read_only(entry), path); !made) {
      return write_failure(path, made.error());
    }
    return 0;
  }
  if (auto fits = check_sparse_length(entry, destination_fd, path); !fits)
    return fail(fits.error());
  auto created = writer.create_file(components, is_read_only(entry));
  if (!created) return write_failure(path, created.error());
  if (!*created) return collision_failure(path);
  UniqueFd& file = **created;
  auto copied = copy_file_data(reader, entry, file.get(), path);
  if (!copied) return fail(copied.error());
  if (file.close() != 0) return write_failure(path, last_os_error());
  return *copied;
}

}  // namespace

Result<std::uint64_t> restore_archive(age::Source& decrypted, int destination_fd) {
  ByteLocaleScope byte_locale;
  ArchiveReader reader(archive_read_new());
  if (!reader) return stage_fail("Could not start the archive reader.");
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_empty(reader.get());

  StreamFeed feed{decrypted};
  if (archive_read_open(reader.get(), &feed, nullptr, read_stream, nullptr) != ARCHIVE_OK) {
    return reader_failure(reader.get());
  }

  RestoreWriter writer(destination_fd);
  std::unordered_set<std::string> seen_keys;
  std::uint64_t restored_bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return reader_failure(reader.get());

    const char* stored_path = archive_entry_pathname(entry);
    std::string_view path = stored_path ? stored_path : "";
    if (!is_valid_utf8(path)) {
      return stage_fail("Could not read the decrypted archive: an entry path is not valid UTF-8.");
    }
    auto checked = names::validate_entry_path(path);
    if (!checked) return stage_fail(checked.error());
    if (!seen_keys.insert(std::move(checked->collision_key)).second) {
      return collision_failure(path);
    }
    if (is_refused_type(entry)) {
      return stage_fail("Archive entry type is not supported: " + std::string(path));
    }
    auto restored =
        restore_entry(reader.get(), entry, writer, destination_fd, checked->components, path);
    if (!restored) return fail(restored.error());
    restored_bytes = saturating_add(restored_bytes, *restored);
  }
  if (auto finished = writer.finish(); !finished) return stage_fail(finished.error());
  return restored_bytes;
}

}  // namespace lockmere::decrypt
