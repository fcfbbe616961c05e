/*
 * Converts a list of paths to one flat byte message and back. Both directions put each path
 * through check_path and share the same limits, so a message that encoding produces is one that
 * decoding accepts. Decoding takes the bytes strictly in order through Reader, and the first
 * mismatch refuses the whole message, so the caller does not see part of a list.
 */
#include "desktop/win32/handover_message.hpp"

#include <cstring>
#include <string_view>

#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
  // Lowest byte first whatever the machine's own order: 1 is written as 01 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
  }
}

// Reads the message front to back; every read checks what is left first.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool u32(std::uint32_t& value) {
    // A failed read consumes nothing and leaves `value` as it was.
    if (bytes_.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      value |= static_cast<std::uint32_t>(std::to_integer<unsigned>(bytes_[i])) << (8 * i);
    }
    bytes_ = bytes_.subspan(4);
    return true;
  }

  bool text(std::size_t length, std::string& value) {
    // The length comes from the message itself, so it is held against the bytes left before any
    // are copied. A length of 0 succeeds here, and check_path refuses the empty path.
    if (bytes_.size() < length) return false;
    value.assign(reinterpret_cast<const char*>(bytes_.data()), length);
    bytes_ = bytes_.subspan(length);
    return true;
  }

  bool at_end() const { return bytes_.empty(); }

 private:
  // The part not read yet. It only views the caller's bytes, which must outlive the reader.
  std::span<const std::byte> bytes_;
};

// Text in the program's own UTF-8 form: reading it as UTF-16 and back gives the same bytes
// (names with unpaired surrogates included; stray bytes would come back as U+FFFD).
bool is_program_text(const std::string& path) {
  return platform::to_utf8(platform::to_wide(path)) == path;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_root(std::string_view path) {
  // Setting bit 0x20 folds ASCII capitals to small letters, 'C' (0x43) to 'c' (0x63), so one range
  // test covers both. An empty path gives 0 and fails the size test.
  const auto letter = static_cast<unsigned char>(path.empty() ? 0 : path[0]);
  return path.size() >= 3 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') &&
         path[1] == ':' && is_separator(path[2]);
}

// A full path: a drive and its root ("C:\..."), a share ("\\server\share..."), or either
// in the long form ("\\?\C:\...", "\\?\UNC\..."). Paths relative to a folder or a
// drive's current folder, and device names ("\\.\..."), are not.
bool is_full_path(std::string_view path) {
  if (is_drive_root(path)) return true;
  if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1])) return false;
  // The long form counts only with backslashes: "//?/C:/x" does not match here and is refused
  // below for its '?'.
  if (path.starts_with("\\\\?\\")) {
    const std::string_view rest = path.substr(4);
    return is_drive_root(rest) || rest.starts_with("UNC\\");
  }
  return path[2] != '.' && path[2] != '?' && !is_separator(path[2]);
}

// The reasons are phrases, not sentences, because encoding and decoding each set them into a
// sentence of their own.
Status check_path(const std::string& path) {
  if (path.empty()) return fail("an empty path");
  if (path.size() > kMaxHandoverPathBytes) return fail("a path longer than Windows allows");
  if (path.find('\0') != std::string::npos) return fail("a path with a NUL character");
  if (!is_program_text(path)) return fail("a path that is not UTF-8 text");
  if (!is_full_path(path)) return fail("a path that is not a full path");
  return {};
}

std::string refused(std::string_view why) {
  return "The hand-over message was refused: " + std::string(why) + ".";
}

}  // namespace

Result<std::vector<std::byte>> encode_handover(const std::vector<std::string>& paths) {
  if (paths.size() > kMaxHandoverPaths) return fail("Too many files to hand over at once.");
  std::vector<std::byte> out;
  put_u32(out, kHandoverVersion);
  put_u32(out, static_cast<std::uint32_t>(paths.size()));
  for (const std::string& path : paths) {
    if (Status usable = check_path(path); !usable)
      return fail("Cannot hand over " + usable.error() + ".");
    put_u32(out, static_cast<std::uint32_t>(path.size()));
    const auto* bytes = reinterpret_cast<const std::byte*>(path.data());
    out.insert(out.end(), bytes, bytes + path.size());
    // Tested after each path, so the buffer outgrows the limit by one path at most before the call
    // fails.
    if (out.size() > kMaxHandoverBytes) return fail("Too many files to hand over at once.");
  }
  return out;
}

Result<std::vector<std::string>> decode_handover(std::uintptr_t tag,
                                                 std::span<const std::byte> message) {
  if (tag != kHandoverTag) return fail(refused("not a hand-over"));
  if (message.size() > kMaxHandoverBytes) return fail(refused("too large"));
  Reader reader(message);
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!reader.u32(version) || !reader.u32(count)) return fail(refused("too short"));
  // The version is settled before the count is used, as the rest of the layout is known for this
  // version only.
  if (version != kHandoverVersion) return fail(refused("an unknown version"));
  // The bound must come before reserve(): a message of 8 bytes can claim 4294967295 paths and
  // would ask for memory for all of them.
  if (count > kMaxHandoverPaths) return fail(refused("too many paths"));
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    std::string path;
    // The order of the tests matters: `length` is set only once u32 succeeds, and it is capped
    // before text() copies that many bytes.
    if (!reader.u32(length) || length > kMaxHandoverPathBytes || !reader.text(length, path))
      return fail(refused("a length that does not match"));
    if (Status usable = check_path(path); !usable) return fail(refused(usable.error()));
    paths.push_back(std::move(path));
  }
  if (!reader.at_end()) return fail(refused("bytes after the last path"));
  return paths;
}

}  // namespace lockmere::desktop::win32
