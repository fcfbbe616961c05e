#include "decrypt/tar_header_check.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace lockmere::decrypt {
namespace {

constexpr std::size_t kBlock = 512;

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

constexpr Field kMode{"mode", 100, 8};
constexpr Field kUid{"uid", 108, 8};
constexpr Field kGid{"gid", 116, 8};
constexpr Field kSize{"size", 124, 12};
constexpr Field kMtime{"mtime", 136, 12};
constexpr Field kChecksum{"checksum", 148, 8};
constexpr std::size_t kTypeFlag = 156;
constexpr std::size_t kMagic = 257;
constexpr Field kDevMajor{"devmajor", 329, 8};
constexpr Field kDevMinor{"devminor", 337, 8};
// Fields only GNU headers have, where POSIX ones keep the path prefix. Their access and
// change times are not checked: nothing here uses them, and one writer (Go 1.7) put a
// POSIX path prefix there under the GNU magic.
constexpr Field kVolumeOffset{"offset", 369, 12};
constexpr std::size_t kGnuSparseMap = 386;  // 4 pairs of 12-byte offset and length
constexpr std::size_t kGnuSparseSlots = 4;
constexpr std::size_t kGnuIsExtended = 482;
constexpr Field kRealSize{"realsize", 483, 12};
// An extension block of an old GNU sparse file: 21 more pairs and its own flag.
constexpr std::size_t kExtensionSlots = 21;
constexpr std::size_t kExtensionIsExtended = 504;

using Block = std::span<const std::uint8_t, kBlock>;

std::span<const std::uint8_t> bytes_of(Block block, std::size_t offset, std::size_t width) {
  return block.subspan(offset, width);
}

// The value of an octal field as tar writers write it: optional leading blanks, octal
// digits, then a NUL or a space or the end of the field. A field without digits (all NUL
// or all blank) reads as zero. Anything else is not a number.
std::optional<std::uint64_t> octal_value(std::span<const std::uint8_t> field) {
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  std::uint64_t value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
    value = (value << 3) | static_cast<std::uint64_t>(field[at] - '0');
  }
  if (at < field.size() && field[at] != '\0' && field[at] != ' ') return std::nullopt;
  return value;
}

// GNU tar writes values too large for octal digits in base 256: the first byte has its
// high bit set (0x80 for a positive value, 0xff for a negative one), big-endian after it.
bool is_base256(std::span<const std::uint8_t> field) {
  return !field.empty() && (field[0] & 0x80) != 0;
}

std::uint64_t base256_value(std::span<const std::uint8_t> field) {
  if (field[0] == 0xff) return 0;  // negative: no length or offset
  std::uint64_t value = field[0] & 0x7f;
  for (std::size_t at = 1; at < field.size(); ++at) {
    if (value > (UINT64_MAX >> 8)) return UINT64_MAX;
    value = (value << 8) | field[at];
  }
  return value;
}

std::optional<std::uint64_t> number_value(std::span<const std::uint8_t> field) {
  if (is_base256(field)) return base256_value(field);
  return octal_value(field);
}

std::string at_byte(std::uint64_t position) {
  return " at byte " + std::to_string(position);
}

Status not_a_number(std::string_view field, std::uint64_t position) {
  return fail("the " + std::string(field) + " field of the header" + at_byte(position) +
              " is not a number.");
}

Status check_field(Block block, const Field& field, std::uint64_t position) {
  if (number_value(bytes_of(block, field.offset, field.width))) return {};
  return not_a_number(field.name, position);
}

Status check_fields(Block block, std::span<const Field> fields, std::uint64_t position) {
  for (const Field& field : fields) {
    if (auto checked = check_field(block, field, position); !checked) return checked;
  }
  return {};
}

// The sum of the header's bytes with the checksum field read as blanks; some old writers
// summed signed bytes, which is accepted as well.
Status check_checksum(Block block, std::uint64_t position) {
  auto field = bytes_of(block, kChecksum.offset, kChecksum.width);
  if (is_base256(field)) return not_a_number(kChecksum.name, position);
  auto recorded = octal_value(field);
  if (!recorded) return not_a_number(kChecksum.name, position);
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t at = 0; at < kBlock; ++at) {
    const bool in_field = at >= kChecksum.offset && at < kChecksum.offset + kChecksum.width;
    const std::uint8_t byte = in_field ? ' ' : block[at];
    unsigned_sum += byte;
    signed_sum += static_cast<std::int8_t>(byte);
  }
  if (*recorded == unsigned_sum || static_cast<std::int64_t>(*recorded) == signed_sum) return {};
  return fail("the header" + at_byte(position) + " does not match its checksum.");
}

bool has_magic(Block block, std::string_view magic) {
  return std::memcmp(block.data() + kMagic, magic.data(), magic.size()) == 0;
}

Status check_sparse_slots(Block block, std::size_t first, std::size_t count,
                          std::uint64_t position) {
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::size_t offset = first + slot * 24;
    for (const Field field :
         {Field{"sparse offset", offset, 12}, Field{"sparse length", offset + 12, 12}}) {
      if (auto checked = check_field(block, field, position); !checked) return checked;
    }
  }
  return {};
}

// Every numeric field the header's format has; the GNU ones where its type uses them.
Status check_header_block(Block block, std::uint64_t position) {
  if (auto sum = check_checksum(block, position); !sum) return sum;
  constexpr std::array kCommon = {kMode, kUid, kGid, kSize, kMtime};
  if (auto checked = check_fields(block, kCommon, position); !checked) return checked;
  if (!has_magic(block, "ustar")) return {};  // a pre-POSIX header ends here
  constexpr std::array kDevice = {kDevMajor, kDevMinor};
  if (auto checked = check_fields(block, kDevice, position); !checked) return checked;
  if (!has_magic(block, std::string_view("ustar  \0", 8))) return {};
  const char type = static_cast<char>(block[kTypeFlag]);
  if (type == 'M') return check_field(block, kVolumeOffset, position);
  if (type != 'S') return {};
  if (auto checked = check_field(block, kRealSize, position); !checked) return checked;
  return check_sparse_slots(block, kGnuSparseMap, kGnuSparseSlots, position);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_decimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Seconds as pax writes them: an optional sign, digits, and an optional fraction.
bool is_pax_time(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return is_decimal(text);
  const std::string_view fraction = text.substr(point + 1);
  return is_decimal(text.substr(0, point)) &&
         std::all_of(fraction.begin(), fraction.end(), is_digit);
}

bool is_decimal_list(std::string_view text) {
  for (;;) {
    const std::size_t comma = text.find(',');
    if (!is_decimal(text.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Whether a pax record's value fits its key; keys that hold no number pass. An empty
// value removes the key and is always fine.
bool is_valid_pax_value(std::string_view key, std::string_view value) {
  if (value.empty()) return true;
  if (key == "mtime" || key == "atime" || key == "ctime") return is_pax_time(value);
  if (key == "GNU.sparse.map") return is_decimal_list(value);
  if (key == "size" || key == "uid" || key == "gid" || key == "GNU.sparse.size" ||
      key == "GNU.sparse.realsize" || key == "GNU.sparse.numblocks" || key == "GNU.sparse.offset" ||
      key == "GNU.sparse.numbytes" || key == "GNU.sparse.major" || key == "GNU.sparse.minor") {
    return is_decimal(value);
  }
  return true;
}

// Records "{length} {key}={value}\n", where the length counts the whole record.
Status check_pax_records(std::span<const std::uint8_t> data, std::uint64_t position) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t at = 0;
  while (at < text.size() && text[at] != '\0') {
    const std::size_t space = text.find(' ', at);
    const std::string_view digits =
        text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    std::size_t length = 0;
    bool fits = is_decimal(digits) && digits.size() < 10;
    if (fits) {
      for (char c : digits) length = length * 10 + static_cast<std::size_t>(c - '0');
      fits =
          length > digits.size() + 1 && length <= text.size() - at && text[at + length - 1] == '\n';
    }
    if (!fits) return fail("a pax record" + at_byte(position + at) + " is malformed.");
    const std::string_view record = text.substr(space + 1, at + length - 1 - (space + 1));
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) {
      return fail("a pax record" + at_byte(position + at) + " is malformed.");
    }
    const std::string_view key = record.substr(0, equals);
    if (!is_valid_pax_value(key, record.substr(equals + 1))) {
      return fail("the pax record " + std::string(key) + at_byte(position + at) +
                  " is not a number.");
    }
    at += length;
  }
  return {};
}

// Header types the reader takes as extensions of the entry after them: pax records (per
// entry, global, and an early form), GNU long names and links, a volume label and two
// kinds of extra attributes. Their data follows them and then the next header.
bool is_extension_type(char type) {
  return std::string_view("xgXLKVAE").find(type) != std::string_view::npos;
}

bool is_pax_type(char type) {
  return type == 'x' || type == 'g' || type == 'X';
}

std::uint64_t padded_length(std::uint64_t size) {
  return size > UINT64_MAX - (kBlock - 1) ? UINT64_MAX : (size + kBlock - 1) / kBlock * kBlock;
}

bool is_entry_pax_type(char type) {
  return type == 'x' || type == 'X';
}

// The value of a record up to its first NUL, as the reader copies it.
std::string value_up_to_nul(std::string_view value) {
  return std::string(value.substr(0, value.find('\0')));
}

}  // namespace

Status check_entry_headers(std::span<const std::uint8_t> headers, std::uint64_t position) {
  std::size_t at = 0;
  while (headers.size() - at >= kBlock) {
    const Block block = headers.subspan(at).first<kBlock>();
    if (auto checked = check_header_block(block, position + at); !checked) return checked;
    const char type = static_cast<char>(block[kTypeFlag]);
    const std::uint64_t size = *number_value(bytes_of(block, kSize.offset, kSize.width));
    if (is_extension_type(type)) {
      const std::size_t data_at = at + kBlock;
      const std::size_t available = headers.size() - data_at;
      if (is_pax_type(type)) {
        auto data = headers.subspan(
            data_at, static_cast<std::size_t>(std::min<std::uint64_t>(size, available)));
        if (auto checked = check_pax_records(data, position + data_at); !checked) return checked;
      }
      if (padded_length(size) >= available) break;
      at = data_at + static_cast<std::size_t>(padded_length(size));
      continue;
    }
    // The entry's own header; an old GNU sparse file continues its map in extension blocks.
    bool extended = type == 'S' && has_magic(block, std::string_view("ustar  \0", 8)) &&
                    block[kGnuIsExtended] != 0;
    at += kBlock;
    while (extended && headers.size() - at >= kBlock) {
      const Block extension = headers.subspan(at).first<kBlock>();
      if (auto checked = check_sparse_slots(extension, 0, kExtensionSlots, position + at);
          !checked) {
        return checked;
      }
      extended = extension[kExtensionIsExtended] != 0;
      at += kBlock;
    }
    break;
  }
  return {};
}

std::optional<std::string> stored_pax_path(std::span<const std::uint8_t> headers) {
  std::span<const std::uint8_t> records;
  std::size_t at = 0;
  while (headers.size() - at >= kBlock) {
    const Block block = headers.subspan(at).first<kBlock>();
    const char type = static_cast<char>(block[kTypeFlag]);
    if (!is_extension_type(type)) break;
    const auto size = number_value(bytes_of(block, kSize.offset, kSize.width));
    if (!size) break;
    const std::size_t data_at = at + kBlock;
    const std::size_t available = headers.size() - data_at;
    if (is_entry_pax_type(type)) {
      records = headers.subspan(
          data_at, static_cast<std::size_t>(std::min<std::uint64_t>(*size, available)));
    }
    if (padded_length(*size) >= available) break;
    at = data_at + static_cast<std::size_t>(padded_length(*size));
  }

  std::string path;
  std::string sparse_name;
  const std::string_view text(reinterpret_cast<const char*>(records.data()), records.size());
  std::size_t record_at = 0;
  while (record_at < text.size() && text[record_at] != '\0') {
    const std::size_t space = text.find(' ', record_at);
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (std::size_t digit = record_at; digit < space && is_digit(text[digit]); ++digit) {
      length = length * 10 + static_cast<std::size_t>(text[digit] - '0');
    }
    if (length <= space - record_at + 1 || length > text.size() - record_at) break;
    const std::string_view record = text.substr(space + 1, record_at + length - 1 - (space + 1));
    const std::size_t equals = record.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = record.substr(0, equals);
      if (key == "path") path = value_up_to_nul(record.substr(equals + 1));
      if (key == "GNU.sparse.name") sparse_name = value_up_to_nul(record.substr(equals + 1));
    }
    record_at += length;
  }
  if (!sparse_name.empty()) return sparse_name;
  if (!path.empty()) return path;
  return std::nullopt;
}

}  // namespace lockmere::decrypt
