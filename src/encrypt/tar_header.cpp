/*
 * Builds the tar header bytes that precede an entry's data, in the GNU layout. entry_header_blocks
 * is the way in: a name over 100 bytes first gets a long-name entry carrying it in full, and then
 * the ordinary header follows. header_block fills a zeroed block field by field and computes the
 * checksum last, since that covers every other field.
 */
#include "encrypt/tar_header.hpp"

#include <algorithm>
#include <cstring>

namespace lockmere::encrypt {
namespace {

constexpr std::size_t kNameField = 100;

// Field offsets and sizes of the GNU header.
struct Field {
  std::size_t offset;
  std::size_t size;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr std::size_t kTypeflag = 156;
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};

// Longer text is cut to the field; after shorter text the block's zeros remain and end it.
void put_text(TarBlock& block, Field field, std::string_view text) {
  std::memcpy(block.data() + field.offset, text.data(), std::min(text.size(), field.size));
}

// size-1 octal digits and a NUL. A value too large for them is written in the GNU
// base-256 form: 0x80, then the value big-endian in the remaining bytes.
void put_number(TarBlock& block, Field field, std::uint64_t value) {
  const std::size_t digits = field.size - 1;
  // An 8-byte field holds 7 octal digits, or 21 bits; a 12-byte field holds 11 digits, or 33 bits,
  // so sizes below 8 GiB stay octal. The first test avoids a shift by 64 or more, which is
  // undefined.
  const bool fits_octal = digits * 3 >= 64 || value < (std::uint64_t{1} << (digits * 3));
  std::uint8_t* out = block.data() + field.offset;
  if (fits_octal) {
    for (std::size_t i = digits; i-- > 0;) {
      out[i] = static_cast<std::uint8_t>('0' + (value & 7));
      value >>= 3;
    }
    out[digits] = 0;
    return;
  }
  std::memset(out, 0, field.size);
  out[0] = 0x80;
  // Stops before index 0 to keep the marker. A size of 8 GiB (2^33) puts 0x02 in the fifth byte
  // from the end and zeros after it.
  for (std::size_t i = field.size; i-- > 1 && value != 0;) {
    out[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

void put_checksum(TarBlock& block) {
  // The sum is taken with the checksum field read as eight spaces, so they must be in place before
  // adding. It is at most 512 * 255 = 130560, which fits the octal digits.
  std::memset(block.data() + kChecksum.offset, ' ', kChecksum.size);
  std::uint64_t sum = 0;
  for (std::uint8_t byte : block) sum += byte;
  put_number(block, kChecksum, sum);
}

TarBlock header_block(std::string_view name_field, std::string_view mode, std::uint64_t size,
                      std::uint64_t mtime, char typeflag, bool device_numbers) {
  TarBlock block{};
  put_text(block, kName, name_field);
  put_text(block, kMode, mode);
  put_text(block, kUid, std::string_view("0000000", 8));
  put_text(block, kGid, std::string_view("0000000", 8));
  put_number(block, kSize, size);
  put_number(block, kMtime, mtime);
  block[kTypeflag] = static_cast<std::uint8_t>(typeflag);
  put_text(block, kMagic, "ustar ");
  // The explicit length keeps the NUL, where a plain literal would end the view.
  put_text(block, kVersion, std::string_view(" \0", 2));
  if (device_numbers) {
    put_text(block, kDevMajor, std::string_view("0000000", 8));
    put_text(block, kDevMinor, std::string_view("0000000", 8));
  }
  put_checksum(block);
  return block;
}

// At most 100 bytes of the name, cut before a UTF-8 continuation byte so the field ends
// on a whole character.
std::string_view leading_name_part(std::string_view name) {
  // A name of exactly 100 bytes fills the field with no closing NUL.
  if (name.size() <= kNameField) return name;
  std::size_t cut = kNameField;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

void append_block(std::vector<std::uint8_t>& out, const TarBlock& block) {
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

std::uint64_t header_mtime(std::int64_t seconds_since_epoch) {
  // Times before 1970 become 0, as the header number is unsigned.
  return seconds_since_epoch > 0 ? static_cast<std::uint64_t>(seconds_since_epoch) : 0;
}

std::vector<std::uint8_t> entry_header_blocks(std::string_view name, const EntryMetadata& entry) {
  std::vector<std::uint8_t> out;
  if (name.size() > kNameField) {
    // The size counts the name's closing NUL.
    append_block(out, header_block("././@LongLink", "0000644", name.size() + 1, 0, 'L', false));
    std::size_t data = name.size() + 1;
    // Rounds up to whole blocks: a 150-byte name needs 151 bytes and takes 512, a 512-byte name
    // takes 1024.
    std::size_t padded = (data + kTarBlock - 1) / kTarBlock * kTarBlock;
    std::size_t start = out.size();
    // The zero fill supplies both the NUL and the padding. Resizing may move the buffer, so data()
    // is taken afterwards.
    out.resize(start + padded, 0);
    std::memcpy(out.data() + start, name.data(), name.size());
  }
  const bool folder = entry.kind == EntryKind::kFolder;
  std::string_view mode = folder ? (entry.read_only ? "0000555" : "0000755")
                                 : (entry.read_only ? "0000444" : "0000644");
  // A folder has no data after its header, so its size is written as 0.
  append_block(out, header_block(leading_name_part(name), mode, folder ? 0 : entry.size,
                                 entry.mtime_seconds, folder ? '5' : '0', true));
  return out;
}

}  // namespace lockmere::encrypt
