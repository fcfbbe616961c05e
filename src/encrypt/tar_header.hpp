#pragma once

// The bytes of one archive entry's header blocks: GNU layout, fixed owner and modes,
// and a "././@LongLink" entry in front of names longer than 100 bytes.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lockmere::encrypt {

inline constexpr std::size_t kTarBlock = 512;
using TarBlock = std::array<std::uint8_t, kTarBlock>;

enum class EntryKind { kFile, kFolder };

struct EntryMetadata {
  EntryKind kind = EntryKind::kFile;
  bool read_only = false;
  std::uint64_t size = 0;           // files only; folders are written with 0
  std::uint64_t mtime_seconds = 0;  // whole seconds since 1970
};

// Last-write seconds as the header stores them: times before 1970 become 0.
std::uint64_t header_mtime(std::int64_t seconds_since_epoch);

// The blocks that precede an entry's data: for a name over 100 bytes the long-name header
// and its name blocks, then the entry's own header. `name` must be valid UTF-8.
std::vector<std::uint8_t> entry_header_blocks(std::string_view name, const EntryMetadata& entry);

}  // namespace lockmere::encrypt
