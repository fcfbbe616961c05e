// The restore's walk against the archive reader's own reading of the same bytes, entry by
// entry: every entry the walk accepts must be, for libarchive read plainly, the entry at
// the same place with the same name and type, its data in the same pieces at the same
// offsets, all of them inside the length the walk gives the file. Any difference the walk
// lets through is a crash.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decrypt/archive_walk.hpp"
#include "fuzz_check.hpp"
#include "memory_source.hpp"
#include "platform/byte_locale.hpp"

namespace {

using namespace lockmere;

struct Piece {
  std::uint64_t offset;
  std::uint64_t length;
  bool operator==(const Piece&) const = default;
};

struct Seen {
  std::string path;
  bool folder = false;
  bool linked = false;  // libarchive's reading only: a hard or symbolic link
  std::uint64_t length = 0;
  std::vector<Piece> pieces;  // contiguous runs joined
};

void add_piece(std::vector<Piece>& pieces, std::uint64_t offset, std::uint64_t length) {
  if (!pieces.empty() && pieces.back().offset + pieces.back().length == offset) {
    pieces.back().length += length;
  } else {
    pieces.push_back({offset, length});
  }
}

// What the walk accepts and hands on.
class Recorder final : public decrypt::EntryConsumer {
 public:
  std::vector<Seen> entries;

  Status add_folder(const decrypt::CheckedEntry& entry) override {
    entries.push_back({.path = std::string(entry.path), .folder = true});
    return {};
  }
  Status begin_file(const decrypt::CheckedEntry& entry) override {
    entries.push_back({.path = std::string(entry.path), .folder = false});
    return {};
  }
  Status file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    add_piece(entries.back().pieces, offset, bytes.size());
    return {};
  }
  Status end_file(std::uint64_t length) override {
    entries.back().length = length;
    return {};
  }
  Status finish() override { return {}; }
};

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// libarchive's reading, with nothing checked, as far as it reads entries.
std::vector<Seen> read_plainly(std::span<const std::uint8_t> bytes) {
  platform::ByteLocaleScope byte_locale;
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_empty(reader.get());
  std::vector<Seen> entries;
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return entries;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) break;
    Seen seen;
    const char* name = archive_entry_pathname(entry);
    seen.path = name ? name : "";
    seen.folder = archive_entry_filetype(entry) == AE_IFDIR;
    seen.linked = archive_entry_hardlink(entry) || archive_entry_symlink(entry);
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (data != ARCHIVE_OK && data != ARCHIVE_WARN) break;
      if (size > 0) add_piece(seen.pieces, static_cast<std::uint64_t>(offset), size);
    }
    entries.push_back(std::move(seen));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int free_space_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  LOCKMERE_FUZZ_CHECK(free_space_folder >= 0);

  const std::span<const std::uint8_t> bytes(data, size);
  fuzz::MemorySource source(bytes);
  Recorder walked;
  const Status outcome = decrypt::walk_archive(source, free_space_folder, walked);
  if (!outcome) LOCKMERE_FUZZ_CHECK(outcome.error().starts_with(decrypt::kRestoreStage));

  const std::vector<Seen> plain = read_plainly(bytes);
  LOCKMERE_FUZZ_CHECK(walked.entries.size() <= plain.size());
  for (std::size_t at = 0; at < walked.entries.size(); ++at) {
    const Seen& accepted = walked.entries[at];
    const Seen& read = plain[at];
    LOCKMERE_FUZZ_CHECK(accepted.path == read.path);
    LOCKMERE_FUZZ_CHECK(!read.linked);
    LOCKMERE_FUZZ_CHECK(accepted.folder == read.folder || (accepted.folder && read.path.ends_with('/')));
    // The last entry may have been refused part-way through its data.
    const bool whole = at + 1 < walked.entries.size() || outcome;
    if (accepted.folder || !whole) continue;
    LOCKMERE_FUZZ_CHECK(accepted.pieces == read.pieces);
    for (const Piece& piece : accepted.pieces) {
      LOCKMERE_FUZZ_CHECK(piece.length <= accepted.length &&
                          piece.offset <= accepted.length - piece.length);
    }
  }
  return 0;
}
