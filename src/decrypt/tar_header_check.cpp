#include "decrypt/tar_header_check.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace lockmere::decrypt {
namespace {

constexpr std::size_t kBlock = 512;

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

constexpr std::size_t kNameField = 0;
constexpr std::size_t kNameWidth = 100;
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
constexpr std::size_t kPrefixField = 345;
constexpr std::size_t kPrefixWidth = 155;
// Fields only GNU headers have, where POSIX ones keep the path prefix. Their access and
// change times are not checked: nothing here uses them, and one writer (Go 1.7) put a
// POSIX path prefix there under the GNU magic.
constexpr Field kVolumeOffset{"offset", 369, 12};
constexpr std::size_t kGnuSparseMap = 386;  // 4 pairs of 12-byte offset and length
constexpr std::size_t kGnuSparseSlots = 4;
constexpr std::size_t kGnuIsExtended = 482;
constexpr Field kRealSize{"realsize", 483, 12};
// An extension block of an old GNU sparse map: 21 more pairs and its own flag.
constexpr std::size_t kExtensionSlots = 21;
constexpr std::size_t kExtensionIsExtended = 504;

// What the reader accepts of extension headers: their data up to 1 MiB, a chain of at
// most 32 headers for one entry, pax records shorter than a million bytes.
constexpr std::int64_t kMaxSpecialData = 1048576;
constexpr std::size_t kMaxHeaderChain = 32;
constexpr std::size_t kMaxPaxRecord = 999999;
// A line of a sparse map kept in the data (GNU sparse 1.0) is at most this long.
constexpr std::size_t kMaxMapLine = 100;

using Block = std::span<const std::uint8_t, kBlock>;
using Bytes = std::span<const std::uint8_t>;

std::string_view text_of(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytes_of(Block block, std::size_t offset, std::size_t width) {
  return block.subspan(offset, width);
}

// A text field up to its first NUL, as the reader copies it.
std::string_view up_to_nul(std::string_view field) {
  return field.substr(0, field.find('\0'));
}

std::string_view text_field(Block block, std::size_t offset, std::size_t width) {
  return up_to_nul(text_of(bytes_of(block, offset, width)));
}

// ---- numbers as tar writers write them (the checks) ----

// The value of an octal field as tar writers write it: optional leading blanks, octal
// digits, then a NUL or a space or the end of the field. A field without digits (all NUL
// or all blank) reads as zero. Anything else is not a number.
bool is_octal_number(Bytes field) {
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  while (at < field.size() && field[at] >= '0' && field[at] <= '7') ++at;
  return at == field.size() || field[at] == '\0' || field[at] == ' ';
}

// GNU tar writes values too large for octal digits in base 256: the first byte has its
// high bit set (0x80 for a positive value, 0xff for a negative one), big-endian after it.
bool is_base256(Bytes field) {
  return !field.empty() && (field[0] & 0x80) != 0;
}

bool is_number(Bytes field) {
  return is_base256(field) || is_octal_number(field);
}

// ---- numbers as the reader reads them ----

// Blanks, an optional minus, then digits of the base as long as they last; saturates.
std::int64_t leading_number(std::string_view text, int base) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] < '0' + base; ++at) {
    const int digit = text[at] - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / base) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// Base 256: two's complement, big-endian, the high bit of the first byte ignored.
std::int64_t base256_number(Bytes field) {
  std::uint8_t first = field[0];
  const bool negative = (first & 0x40) != 0;
  const std::uint8_t fill = negative ? 0xff : 0x00;
  first = negative ? (first | 0x80) : (first & 0x7f);
  std::uint64_t value = negative ? ~std::uint64_t{0} : 0;
  std::size_t at = 0;
  std::uint8_t current = first;
  std::size_t left = field.size();
  while (left > sizeof(std::int64_t)) {
    --left;
    if (current != fill) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    current = field[++at];
  }
  if (((current ^ fill) & 0x80) != 0) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  while (--left > 0) {
    value = (value << 8) | current;
    current = field[++at];
  }
  value = (value << 8) | current;
  return static_cast<std::int64_t>(value);
}

std::int64_t reader_number(Bytes field) {
  if (is_base256(field)) return base256_number(field);
  return leading_number(text_of(field), 8);
}

std::int64_t reader_number(Block block, const Field& field) {
  return reader_number(bytes_of(block, field.offset, field.width));
}

std::int64_t decimal_number(std::string_view text) {
  return leading_number(text, 10);
}

std::uint64_t padded_length(std::uint64_t size) {
  return size > UINT64_MAX - (kBlock - 1) ? UINT64_MAX : (size + kBlock - 1) / kBlock * kBlock;
}

std::string at_byte(std::uint64_t position) {
  return " at byte " + std::to_string(position);
}

std::string not_a_number(std::string_view field, std::uint64_t position) {
  return "the " + std::string(field) + " field of the header" + at_byte(position) +
         " is not a number.";
}

bool has_magic(Block block, std::string_view magic) {
  return std::memcmp(block.data() + kMagic, magic.data(), magic.size()) == 0;
}

bool is_gnu_header(Block block) {
  return has_magic(block, std::string_view("ustar  \0", 8));
}

bool is_zero_block(Block block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The sum of the header's bytes with the checksum field read as blanks; some old writers
// summed signed bytes, which is accepted as well.
std::optional<std::string> checksum_problem(Block block, std::uint64_t position) {
  auto field = bytes_of(block, kChecksum.offset, kChecksum.width);
  if (is_base256(field) || !is_octal_number(field)) return not_a_number(kChecksum.name, position);
  const auto recorded = reader_number(field);
  std::int64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t at = 0; at < kBlock; ++at) {
    const bool in_field = at >= kChecksum.offset && at < kChecksum.offset + kChecksum.width;
    const std::uint8_t byte = in_field ? ' ' : block[at];
    unsigned_sum += byte;
    signed_sum += static_cast<std::int8_t>(byte);
  }
  if (recorded == unsigned_sum || recorded == signed_sum) return std::nullopt;
  return "the header" + at_byte(position) + " does not match its checksum.";
}

// Every numeric field the header's format has, and the volume offset of a GNU
// multi-volume header. GNU sparse fields are checked where they are read.
std::optional<std::string> field_problem(Block block, std::uint64_t position) {
  if (auto sum = checksum_problem(block, position)) return sum;
  for (const Field& field : {kMode, kUid, kGid, kSize, kMtime}) {
    if (!is_number(bytes_of(block, field.offset, field.width))) {
      return not_a_number(field.name, position);
    }
  }
  if (!has_magic(block, "ustar")) return std::nullopt;  // a pre-POSIX header ends here
  for (const Field& field : {kDevMajor, kDevMinor}) {
    if (!is_number(bytes_of(block, field.offset, field.width))) {
      return not_a_number(field.name, position);
    }
  }
  if (is_gnu_header(block) && block[kTypeFlag] == 'M' &&
      !is_number(bytes_of(block, kVolumeOffset.offset, kVolumeOffset.width))) {
    return not_a_number(kVolumeOffset.name, position);
  }
  return std::nullopt;
}

// ---- pax records ----

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_decimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Seconds as pax writers write them: an optional sign, digits, and an optional fraction.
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
      key == "GNU.sparse.numbytes" || key == "GNU.sparse.major" || key == "GNU.sparse.minor" ||
      key == "SCHILY.realsize") {
    return is_decimal(value);
  }
  return true;
}

struct PaxRecord {
  std::string_view key;
  std::string_view value;
  std::uint64_t position;
};

// The records of one pax header's data, "{length} {key}={value}\n" each, where the
// length counts the whole record. The reader reads them over the whole data; at the first
// malformed record (a NUL where a record should start, as in data padded with NULs, or a
// record of a million bytes or more) it stops and drops every name the records give,
// keeping what the records before gave. Here such data is a reason to refuse. The records
// before a malformed one are still listed. Returns the first problem.
std::optional<std::string> parse_pax_records(Bytes data, std::uint64_t position,
                                             std::vector<PaxRecord>* records) {
  const std::string_view text = text_of(data);
  std::optional<std::string> problem;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string malformed = "a pax record" + at_byte(position + at) + " is malformed.";
    const std::size_t space = text.find(' ', at);
    if (space == std::string_view::npos) return malformed;
    const std::string_view digits = text.substr(at, space - at);
    if (!is_decimal(digits)) return malformed;
    const auto length = static_cast<std::uint64_t>(decimal_number(digits));
    if (length > kMaxPaxRecord || length <= digits.size() + 1 || length > text.size() - at ||
        text[at + length - 1] != '\n') {
      return malformed;
    }
    const std::string_view record = text.substr(space + 1, at + length - 1 - (space + 1));
    const std::size_t equals = up_to_nul(record).find('=');
    if (equals == std::string_view::npos || equals == 0) return malformed;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (!problem && !is_valid_pax_value(key, value)) {
      problem = "the pax record " + std::string(key) + at_byte(position + at) + " is not a number.";
    }
    if (records) records->push_back({key, value, position + at});
    at += length;
  }
  return problem;
}

bool is_pax_type(char type) {
  return type == 'x' || type == 'X' || type == 'g';
}

bool is_entry_pax_type(char type) {
  return type == 'x' || type == 'X';
}

// Headers the reader takes as extensions of the entry after them. All but a volume label
// carry data (pax records, a GNU long name or link, a Solaris access list).
bool is_extension_type(char type) {
  return std::string_view("AgKLVxX").find(type) != std::string_view::npos;
}

EntryKind kind_of_type(char type) {
  switch (type) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '6':
      return EntryKind::refused;
    case '5':
    case 'D':
      return EntryKind::folder;
    default:
      return EntryKind::file;
  }
}

// Types whose header size the reader drops: their data (if a pax size gives any) is
// skipped.
bool has_no_data(char type) {
  return std::string_view("23456").find(type) != std::string_view::npos;
}

// One walk over the headers of one entry, as the reader walks them.
class HeaderWalk {
 public:
  HeaderWalk(Bytes bytes, std::uint64_t position) : bytes_(bytes), position_(position) {
    scan_.reading.start = position;
  }

  HeaderScan run() {
    walk();
    return std::move(scan_);
  }

 private:
  enum class Step { go_on, stop };

  std::uint64_t where(std::size_t offset) const { return position_ + offset; }

  void refuse(std::string reason) {
    if (!scan_.reading.refusal) scan_.reading.refusal = std::move(reason);
  }

  // The end of the entry's headers at `end`: the reading is complete.
  void finish(std::size_t end) {
    scan_.reading.data_start = where(end);
    scan_.outcome = HeaderScan::Outcome::read;
  }

  // Whether `count` bytes from `at` are at hand; if not, the walk waits for more, unless
  // the headers are already longer than allowed.
  bool have(std::size_t at, std::uint64_t count) {
    if (count > kMaxEntryHeaderBytes || at > kMaxEntryHeaderBytes - count) {
      over_limit("the headers of the entry" + at_byte(position_) + " are longer than " +
                 std::to_string(kMaxEntryHeaderBytes) + " bytes.");
      return false;
    }
    if (count <= bytes_.size() && at <= bytes_.size() - count) return true;
    scan_.outcome = HeaderScan::Outcome::need_more;
    return false;
  }

  void over_limit(std::string why) {
    scan_.outcome = HeaderScan::Outcome::over_limit;
    scan_.limit = std::move(why);
  }

  bool add_piece(std::int64_t offset, std::int64_t length, std::uint64_t position) {
    if (pieces_.size() >= kMaxSparsePieces) {
      over_limit("the sparse map of the entry" + at_byte(position_) + " has more than " +
                 std::to_string(kMaxSparsePieces) + " pieces.");
      return false;
    }
    if (offset < 0 || length < 0) {
      refuse("the sparse map" + at_byte(position) + " holds a negative number.");
      offset = std::max<std::int64_t>(offset, 0);
      length = std::max<std::int64_t>(length, 0);
    }
    pieces_.push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)});
    return true;
  }

  void walk() {
    std::size_t at = 0;
    std::size_t chain = 0;
    bool only_labels = true;
    for (;;) {
      if (!have(at, kBlock)) return;
      const Block block = bytes_.subspan(at).first<kBlock>();
      if (is_zero_block(block)) {
        // The reader ends the archive here only when nothing but global headers and volume
        // labels came first.
        if (!only_labels) refuse("the archive ends" + at_byte(where(at)) + " inside an entry's headers.");
        scan_.reading.ends_archive = true;
        finish(at + kBlock);
        return;
      }
      if (++chain > kMaxHeaderChain) {
        refuse("the entry" + at_byte(position_) + " has more extension headers than the archive reader takes.");
        finish(at + kBlock);
        return;
      }
      if (auto problem = field_problem(block, where(at))) refuse(std::move(*problem));
      const char type = static_cast<char>(block[kTypeFlag]);
      if (!is_extension_type(type)) {
        entry_header(block, at);
        return;
      }
      chain_.push_back(type);
      if (type != 'g' && type != 'V') only_labels = false;
      if (type == 'V') {  // a volume label: no data, the next header follows
        at += kBlock;
        continue;
      }
      const std::int64_t size = reader_number(block, kSize);
      if (size < 0 || size > kMaxSpecialData) {
        // The reader refuses this itself.
        refuse("the extension header" + at_byte(where(at)) + " holds too much data.");
        finish(at + kBlock);
        return;
      }
      const std::size_t data_at = at + kBlock;
      if (!have(data_at, padded_length(static_cast<std::uint64_t>(size)))) return;
      const Bytes data = bytes_.subspan(data_at, static_cast<std::size_t>(size));
      if (is_pax_type(type)) {
        if (auto problem = parse_pax_records(data, where(data_at), nullptr)) {
          refuse(std::move(*problem));
        }
      }
      if (is_entry_pax_type(type)) {
        last_pax_ = data;
        last_pax_at_ = data_at;
      }
      if (type == 'L') long_name_ = up_to_nul(text_of(data));
      at = data_at + static_cast<std::size_t>(padded_length(static_cast<std::uint64_t>(size)));
    }
  }

  void entry_header(Block block, std::size_t at) {
    EntryReading& reading = scan_.reading;
    const std::uint64_t header_at = where(at);
    reading.type = static_cast<char>(block[kTypeFlag]);
    const bool gnu = is_gnu_header(block);
    const bool ustar = !gnu && has_magic(block, "ustar");
    std::string name(text_field(block, kNameField, kNameWidth));
    if (ustar && block[kPrefixField] != 0) {
      std::string prefix(text_field(block, kPrefixField, kPrefixWidth));
      if (!prefix.ends_with('/')) prefix += '/';
      name = prefix + name;
    }

    std::int64_t size = reader_number(block, kSize);
    if (size < 0) {
      refuse("the entry" + at_byte(header_at) + " has a negative size.");
      size = 0;
    }
    if (has_no_data(reading.type)) size = 0;
    data_size_ = size;
    reader_size_ = size;
    std::size_t end = at + kBlock;

    if (gnu) {
      // The reader takes a GNU header's real size and sparse map whatever its type.
      if (block[kRealSize.offset] != 0) {
        if (!is_number(bytes_of(block, kRealSize.offset, kRealSize.width))) {
          refuse(not_a_number(kRealSize.name, header_at));
        }
        real_size_ = reader_number(block, kRealSize);
        reader_size_ = *real_size_;
      }
      if (block[kGnuSparseMap] != 0) {
        has_map_ = true;
        if (!old_sparse_slots(block, kGnuSparseMap, kGnuSparseSlots, header_at)) return;
        bool extended = block[kGnuIsExtended] != 0;
        while (extended) {
          if (!have(end, kBlock)) return;
          const Block extension = bytes_.subspan(end).first<kBlock>();
          if (!old_sparse_slots(extension, 0, kExtensionSlots, where(end))) return;
          extended = extension[kExtensionIsExtended] != 0;
          end += kBlock;
        }
      }
    }

    if (!last_pax_.empty() && !apply_pax_records()) return;
    if (map_10_) {
      const auto map_end = read_map_lines(end);
      if (!map_end) return;
      end = *map_end;
    }

    // The name: the outermost extension header that names the entry wins, since the
    // reader applies them from the innermost outwards. A long-name header names it with the
    // last long name read; only the last pax header's records are read whole.
    reading.path = name;
    for (std::size_t level = 0; level < chain_.size(); ++level) {
      if (chain_[level] == 'L') {
        reading.path = std::string(long_name_);
        break;
      }
      if (is_entry_pax_type(chain_[level]) && level == last_pax_level() && pax_name_) {
        reading.path = *pax_name_;
        break;
      }
    }
    reading.kind = kind_of_type(reading.type);
    if (reading.kind == EntryKind::file && reading.path.ends_with('/')) {
      // The reader takes a file named with a trailing "/" for a folder and skips no data
      // for it: the next header follows at once.
      reading.kind = EntryKind::folder;
      data_size_ = 0;
    }
    settle_size(header_at);
    finish(end);
  }

  std::size_t last_pax_level() const {
    for (std::size_t level = chain_.size(); level-- > 0;) {
      if (is_entry_pax_type(chain_[level])) return level;
    }
    return chain_.size();
  }

  // Pairs of offset and length as the reader reads them: up to the first offset field
  // that starts with a NUL.
  bool old_sparse_slots(Block block, std::size_t first, std::size_t count,
                        std::uint64_t position) {
    for (std::size_t slot = 0; slot < count; ++slot) {
      const std::size_t offset = first + slot * 24;
      if (block[offset] == 0) break;
      const Field offset_field{"sparse offset", offset, 12};
      const Field length_field{"sparse length", offset + 12, 12};
      for (const Field& field : {offset_field, length_field}) {
        if (!is_number(bytes_of(block, field.offset, field.width))) {
          refuse(not_a_number(field.name, position));
        }
      }
      if (!add_piece(reader_number(block, offset_field), reader_number(block, length_field),
                     position)) {
        return false;
      }
    }
    return true;
  }

  // The last pax header's records, in order, as the reader applies them.
  bool apply_pax_records() {
    // Refused already if they are malformed; the records before that still count towards
    // the limits, as the reader applies them.
    std::vector<PaxRecord> records;
    const bool names_dropped =
        parse_pax_records(last_pax_, where(last_pax_at_), &records).has_value();
    std::optional<std::string> path;
    std::optional<std::string> sparse_name;
    enum class Expect { nothing, offset, length } expect = Expect::nothing;
    std::int64_t pending_offset = 0;
    std::optional<std::int64_t> block_count;
    std::size_t listed_pieces = 0;
    std::optional<std::int64_t> major;
    std::optional<std::int64_t> minor;
    for (const PaxRecord& record : records) {
      const std::string_view key = record.key;
      const std::string_view value = record.value;
      const auto map_problem = [&] {
        refuse("the sparse map in the pax record " + std::string(key) + at_byte(record.position) +
               " is malformed.");
      };
      if (key == "path") {
        path = std::string(up_to_nul(value));
      } else if (key == "GNU.sparse.name") {
        sparse_name = std::string(up_to_nul(value));
      } else if (key == "size") {
        // The data's size; the size reported too, unless a real size was given.
        data_size_ = decimal_number(up_to_nul(value));
        if (!real_size_) reader_size_ = data_size_;
      } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize" ||
                 key == "SCHILY.realsize") {
        real_size_ = decimal_number(up_to_nul(value));
        reader_size_ = *real_size_;
      } else if (key == "GNU.sparse.numblocks") {
        has_map_ = true;
        block_count = decimal_number(value);
        expect = Expect::offset;
      } else if (key == "GNU.sparse.offset") {
        if (expect != Expect::offset) map_problem();
        pending_offset = decimal_number(value);
        expect = Expect::length;
      } else if (key == "GNU.sparse.numbytes") {
        if (expect != Expect::length) map_problem();
        if (!add_piece(pending_offset, decimal_number(value), record.position)) return false;
        ++listed_pieces;
        expect = Expect::offset;
      } else if (key == "GNU.sparse.map") {
        has_map_ = true;
        std::vector<std::int64_t> numbers;
        for (std::string_view rest = value; !value.empty();) {
          const std::size_t comma = rest.find(',');
          numbers.push_back(decimal_number(rest.substr(0, comma)));
          if (numbers.size() > 2 * kMaxSparsePieces) {
            over_limit("the sparse map of the entry" + at_byte(position_) + " has more than " +
                       std::to_string(kMaxSparsePieces) + " pieces.");
            return false;
          }
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
        if (numbers.size() % 2 != 0) map_problem();
        for (std::size_t at = 0; at + 1 < numbers.size(); at += 2) {
          if (!add_piece(numbers[at], numbers[at + 1], record.position)) return false;
          ++listed_pieces;
        }
      } else if (key == "GNU.sparse.major") {
        major = decimal_number(value);
      } else if (key == "GNU.sparse.minor") {
        minor = decimal_number(value);
      } else if (key == "SUN.holesdata") {
        refuse("the entry" + at_byte(position_) +
               " uses a form of sparse file this program does not restore.");
      }
    }
    if (expect == Expect::length) refuse("the sparse map of the entry" + at_byte(position_) + " is malformed.");
    if (block_count && *block_count != static_cast<std::int64_t>(listed_pieces)) {
      refuse("the sparse map of the entry" + at_byte(position_) + " is malformed.");
    }
    if (major || minor) {
      // The reader keeps the other number from an earlier entry when one is missing.
      if (major != 1 || minor != 0) {
        refuse("the entry" + at_byte(position_) +
               " uses a form of sparse file this program does not restore.");
      } else {
        map_10_ = true;
      }
    }
    if (names_dropped) {
      // Refused already; the reader keeps the header's own name.
    } else if (sparse_name && !sparse_name->empty()) {
      pax_name_ = std::move(sparse_name);
    } else if (path && !path->empty()) {
      pax_name_ = std::move(path);
    }
    return true;
  }

  // A sparse map kept at the start of the data (GNU sparse 1.0): the number of pieces,
  // then an offset and a length for each, one decimal number a line, lines starting with
  // '#' skipped; then padding up to a whole block. Returns where the data proper starts.
  std::optional<std::size_t> read_map_lines(std::size_t at) {
    has_map_ = true;
    pieces_.clear();  // the reader drops any map read before this one
    const std::size_t start = at;
    std::int64_t remaining = data_size_;
    const auto next_number = [&]() -> std::optional<std::int64_t> {
      for (;;) {
        const auto limit =
            static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 0, static_cast<std::int64_t>(kMaxMapLine)));
        const std::size_t available = bytes_.size() - std::min(at, bytes_.size());
        const std::string_view window =
            text_of(bytes_.subspan(std::min(at, bytes_.size()), std::min(limit, available)));
        const std::size_t newline = window.find('\n');
        if (newline == std::string_view::npos) {
          if (window.size() < limit) {
            have(at, limit);  // waits for more, or refuses a map past the limit
            return std::nullopt;
          }
          // The reader refuses a longer line itself.
          refuse("a line of the sparse map" + at_byte(where(at)) + " is too long.");
          finish(at);
          return std::nullopt;
        }
        const std::string_view line = window.substr(0, newline);
        at += newline + 1;
        remaining -= static_cast<std::int64_t>(newline + 1);
        if (line.starts_with('#')) continue;
        if (!is_decimal(line)) {
          refuse("a line of the sparse map" + at_byte(where(at - newline - 1)) +
                 " is not a number.");
          finish(at);
          return std::nullopt;
        }
        return decimal_number(line);
      }
    };
    const auto count = next_number();
    if (!count) return std::nullopt;
    if (*count > static_cast<std::int64_t>(kMaxSparsePieces)) {
      over_limit("the sparse map of the entry" + at_byte(position_) + " has more than " +
                 std::to_string(kMaxSparsePieces) + " pieces.");
      return std::nullopt;
    }
    for (std::int64_t piece = 0; piece < *count; ++piece) {
      const std::size_t piece_at = at;
      const auto offset = next_number();
      if (!offset) return std::nullopt;
      const auto length = next_number();
      if (!length) return std::nullopt;
      if (!add_piece(*offset, *length, where(piece_at))) return std::nullopt;
    }
    const std::uint64_t map_bytes = padded_length(at - start);
    if (!have(start, map_bytes)) return std::nullopt;
    if (map_bytes > static_cast<std::uint64_t>(std::max<std::int64_t>(data_size_, 0))) {
      refuse("the sparse map of the entry" + at_byte(position_) + " is longer than its data.");
      data_size_ = 0;
    } else {
      data_size_ -= static_cast<std::int64_t>(map_bytes);
    }
    return start + static_cast<std::size_t>(map_bytes);
  }

  // The size of the data, the size the reader reports and the file's length, and where
  // its data goes: every piece of a map inside the recorded size, in order, and together
  // exactly the data the archive holds for it.
  void settle_size(std::uint64_t header_at) {
    EntryReading& reading = scan_.reading;
    if (data_size_ < 0) {
      refuse("the entry" + at_byte(header_at) + " has a negative size.");
      data_size_ = 0;
    }
    reading.data_size = static_cast<std::uint64_t>(data_size_);
    reading.reader_size = reader_size_;
    reading.length = reading.data_size;
    if (reading.kind == EntryKind::refused) return;
    if (!has_map_) {
      if (reading.kind == EntryKind::file && reading.data_size > 0) {
        reading.pieces.push_back({0, reading.data_size});
      }
      return;
    }
    if (reading.kind != EntryKind::file) {
      refuse("the entry" + at_byte(header_at) + " is not a file but has a sparse map.");
      return;
    }
    // A map without pieces leaves the reader reading the data as one piece at offset 0.
    if (pieces_.empty()) pieces_.push_back({0, reading.data_size});
    if (reader_size_ < 0) {
      refuse("the entry" + at_byte(header_at) + " has a negative size.");
      return;
    }
    const auto recorded = static_cast<std::uint64_t>(reader_size_);
    std::uint64_t end = 0;
    std::uint64_t total = 0;
    for (const DataPiece& piece : pieces_) {
      if (piece.offset < end || piece.length > recorded || piece.offset > recorded - piece.length) {
        refuse("a piece of data of the entry" + at_byte(header_at) +
               " lies outside its recorded size or before another piece.");
        return;
      }
      end = piece.offset + piece.length;
      total += piece.length;
    }
    if (total != reading.data_size) {
      refuse("the sparse map of the entry" + at_byte(header_at) +
             " does not add up to the data the entry holds.");
      return;
    }
    reading.sparse = true;
    reading.length = recorded;
    for (const DataPiece& piece : pieces_) {
      if (piece.length > 0) reading.pieces.push_back(piece);
    }
  }

  Bytes bytes_;
  std::uint64_t position_;
  HeaderScan scan_;

  std::vector<char> chain_;  // the extension headers' types, outermost first
  std::string_view long_name_;
  Bytes last_pax_;
  std::size_t last_pax_at_ = 0;
  std::optional<std::string> pax_name_;

  std::int64_t data_size_ = 0;
  std::int64_t reader_size_ = 0;
  std::optional<std::int64_t> real_size_;
  bool has_map_ = false;
  bool map_10_ = false;
  std::vector<DataPiece> pieces_;
};

}  // namespace

std::uint64_t EntryReading::next_header() const {
  const std::uint64_t padded = padded_length(data_size);
  return data_start > UINT64_MAX - padded ? UINT64_MAX : data_start + padded;
}

HeaderScan read_entry_headers(std::span<const std::uint8_t> bytes, std::uint64_t position) {
  return HeaderWalk(bytes, position).run();
}

}  // namespace lockmere::decrypt
