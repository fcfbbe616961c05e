/*
 * Decides whether an archive entry's path may be restored, and derives the key that detects
 * clashing paths. The path is split at either kind of separator, and each remaining component goes
 * through the name checks, then through key_part, which folds case and normalises Unicode. The
 * original spelling goes into the components and the folded one into the collision key. The first
 * problem ends the validation with a message that ends in the whole path. Nothing here touches the
 * disk, so the same path gives the same answer on every platform.
 */
#include "decrypt/entry_path.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <array>

#include "common/utf8.hpp"

namespace lockmere::decrypt {
namespace {

// Counted in UTF-8 bytes, not characters: 255 ASCII letters pass, while 128 letters of two bytes
// each make 256 and fail.
constexpr std::size_t kMaxNameBytes = 255;

// The backslash separates on every platform, so "a\b" is two components even on Linux, where it
// could be a single file name.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and slip past the
    // comparison without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool has_windows_forbidden_character(std::string_view name) {
  return name.find_first_of("\"*:<>?\\|") != std::string_view::npos;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows whatever follows the
// first dot, so "con.txt" is as unusable there as "CON".
bool is_windows_reserved_name(std::string_view name) {
  // Without a dot, find returns npos and substr takes the whole name. "Com1.log" gives the stem
  // "Com1", which becomes "COM1" and matches; "COM0" fails the digit test and "COM10" is too long.
  std::string_view stem = name.substr(0, name.find('.'));
  if (stem.empty() || stem.size() > 4) return false;
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Full lower-case mapping (root locale, so final sigma applies) followed by NFC.
// ASCII names, by far the most common, need neither step.
Result<std::string> key_part(std::string_view name) {
  if (is_ascii(name)) {
    std::string lowered(name);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }

  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  // A first pass without a buffer only measures. ICU answers it with the buffer overflow status,
  // so that one is expected here, while invalid input is still an error.
  u_strFromUTF8(nullptr, 0, &utf16_length, name.data(), static_cast<int32_t>(name.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail(u_errorName(status));
  std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
  // ICU functions return at once when the status already holds a failure, so it is reset after the
  // measuring pass.
  status = U_ZERO_ERROR;
  // The buffer has no room for a terminator. ICU reports that as a warning, which U_FAILURE does
  // not count.
  u_strFromUTF8(utf16.data(), utf16_length, nullptr, name.data(), static_cast<int32_t>(name.size()),
                &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));

  // Lower-casing can grow a string (e.g. U+0130 becomes two code units).
  std::u16string lowered(utf16.size() * 3 + 4, u'\0');
  status = U_ZERO_ERROR;
  // A result too long for the buffer sets an overflow error, so the key fails as a whole and is
  // never cut short.
  int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                        utf16.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  lowered.resize(static_cast<std::size_t>(lowered_length));

  status = U_ZERO_ERROR;
  // This is a shared instance that belongs to ICU, so it must not be closed.
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  std::u16string normalized(lowered.size() * 3 + 4, u'\0');
  int32_t normalized_length =
      unorm2_normalize(nfc, lowered.data(), lowered_length, normalized.data(),
                       static_cast<int32_t>(normalized.size()), &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));

  // Three bytes per UTF-16 unit are enough: a single unit needs at most three, and a surrogate
  // pair needs four for its two units.
  std::string utf8(static_cast<std::size_t>(normalized_length) * 3, '\0');
  int32_t utf8_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_length, normalized.data(),
              normalized_length, &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  utf8.resize(static_cast<std::size_t>(utf8_length));
  return utf8;
}

std::string with_path(const char* message, std::string_view path) {
  return std::string(message) + std::string(path);
}

// The first failed check of one plain name, or nothing when the name passes.
const char* name_problem(std::string_view name) {
  // Runs before the other checks because key_part converts the name from UTF-8 later. The texts
  // end in a colon and a space so that with_path can append the path.
  if (!is_valid_utf8(name)) {
    return "Archive entry name is not valid Unicode and may not restore safely on every "
           "platform: ";
  }
  if (name.empty()) return "Archive entry contains an empty path component: ";
  if (name.size() > kMaxNameBytes) {
    return "Archive entry name is too long to restore safely on every platform: ";
  }
  // Windows drops trailing spaces and dots, so "report." would land on the same file as "report".
  if (name.back() == ' ' || name.back() == '.') {
    return "Archive entry name ends with a space or dot, which is not portable to Windows: ";
  }
  if (has_windows_forbidden_character(name)) {
    return "Archive entry name contains characters that are not allowed on Windows: ";
  }
  if (is_windows_reserved_name(name)) {
    return "Archive entry uses a Windows reserved name and may not restore safely: ";
  }
  return nullptr;
}

}  // namespace

Result<EntryPath> validate_entry_path(std::string_view path) {
  static constexpr const char* kNonPortable = "Archive entry uses a non-portable path component: ";

  // A leading separator makes the path absolute (or UNC, or a device path); a letter
  // and a colon make it drive-relative. Neither names a place inside the destination.
  if (!path.empty() && is_separator(path.front())) return fail(with_path(kNonPortable, path));
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    return fail(with_path(kNonPortable, path));
  }

  EntryPath result;
  // Tells a leading "." from an inner one: "./a" is refused, while "a/./b" gives "a" and "b".
  bool first = true;
  std::size_t start = 0;
  // The "<=" allows one more round after a trailing separator. For "a/" that round sees an empty
  // name at index 2 and skips it.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(start, end - start);
    start = end + 1;

    if (name.empty()) continue;
    if (name == ".") {
      if (first) return fail(with_path(kNonPortable, path));
      continue;
    }
    first = false;
    // A ".." is refused, not resolved, so even "a/../b" fails although it would stay inside the
    // destination.
    if (name == "..") return fail(with_path(kNonPortable, path));
    if (const char* problem = name_problem(name)) return fail(with_path(problem, path));

    auto part = key_part(name);
    if (!part) return fail(with_path(kNonPortable, path));
    if (!result.components.empty()) result.collision_key.push_back('/');
    result.collision_key.append(*part);
    // The stored spelling is kept for creating the item. "Docs\.\README" gives the components
    // "Docs" and "README" and the key "docs/readme".
    result.components.emplace_back(name);
  }
  // Only an empty path gets here, since a leading separator or "." has already been refused.
  if (result.components.empty()) return fail("Archive entry path is empty.");
  return result;
}

}  // namespace lockmere::decrypt
