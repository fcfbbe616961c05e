#pragma once

// The archive reader (libarchive) is lenient: it takes whatever leading digits a numeric
// header field holds, ignores pax records it finds malformed, follows GNU sparse maps
// wherever they point and lets several extension headers speak for one entry. What it
// makes of an entry must be what the restore checked. So the raw header blocks of each
// entry are read here a second time, once, the way the reader walks them: every numeric
// field must be a number as tar writers write it, and the name, the type, the size and
// where the data lies come out of this reading, to be compared with the reader's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lockmere::decrypt {

// The bytes one entry's headers may take (extension headers, the entry's own header, the
// blocks and lines of a sparse map), and the pieces a sparse map may have. Past either,
// the archive is refused before the reader takes in more of it, which bounds what the
// reader holds for an entry.
inline constexpr std::uint64_t kMaxEntryHeaderBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxSparsePieces = 16384;

// A run of an entry's data: `length` bytes of the archive that belong at `offset` of the
// file. A file without a map has one piece at offset 0 holding all of its data.
struct DataPiece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const DataPiece&, const DataPiece&) = default;
};

enum class EntryKind { file, folder, refused };

// One entry as its raw headers give it, read as the archive reader reads them.
struct EntryReading {
  std::uint64_t start = 0;       // where its first header starts in the archive
  std::uint64_t data_start = 0;  // where its headers end and its data begins
  bool ends_archive = false;     // an end block where a header would start
  std::string path;              // byte for byte as stored, chosen as the reader chooses
  char type = '0';               // the type byte of the entry's own header
  EntryKind kind = EntryKind::file;
  std::uint64_t data_size = 0;   // bytes of data in the archive after data_start
  std::int64_t reader_size = 0;  // the size the reader reports for it
  std::uint64_t length = 0;      // the file's full length, holes included
  bool sparse = false;           // it came with a map of its data
  std::vector<DataPiece> pieces;  // where its data goes, in archive order (files only)
  // The first reason found to refuse the entry, once the reader has read it as well.
  std::optional<std::string> refusal;

  // Where the next entry's headers start: after the data and its padding.
  std::uint64_t next_header() const;
};

// What one look at the bytes from an entry's first header gives.
struct HeaderScan {
  enum class Outcome {
    need_more,  // the bytes end inside the headers; nothing seen so far is over a limit
    over_limit,  // refused at once, before the reader reads on: `limit` says why
    read,        // `reading` is complete (it may hold a refusal)
  };
  Outcome outcome = Outcome::need_more;
  std::string limit;
  EntryReading reading;
};

// Reads the headers of one entry from `bytes`, the archive from `position` on (where the
// entry's first header starts) up to as far as it is at hand. Descriptions name the byte
// of the archive they are about.
HeaderScan read_entry_headers(std::span<const std::uint8_t> bytes, std::uint64_t position);

}  // namespace lockmere::decrypt
