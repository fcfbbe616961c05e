#include "names/entry_path.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <initializer_list>

#include "common/utf8.hpp"

namespace lockmere::names {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool has_windows_forbidden_character(std::string_view name) {
  return name.find_first_of("\"*:<>?\\|") != std::string_view::npos;
}

// COM and LPT devices are numbered 1 to 9, and also with the superscript digits 1 to 3
// (U+00B9, U+00B2, U+00B3), which Windows reads as digits there.
bool is_device_number(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

// A device name means the device on Windows whatever follows the first dot, and spaces
// between the name and the dot are ignored there, so "con.txt" and "CON .txt" are as
// unusable as "CON".
bool is_windows_reserved_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.empty() || stem.size() > 7) return false;
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  std::string_view view(upper);
  return (view.starts_with("COM") || view.starts_with("LPT")) && is_device_number(view.substr(3));
}

Result<std::u16string> to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail(u_errorName(status));
  std::u16string utf16(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  return utf16;
}

Result<std::string> to_utf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::string utf8(text.size() * 3, '\0');
  int32_t length = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

// Runs one ICU string transformation, retrying once with the size it asks for (case
// mappings can grow a string, e.g. U+0130 lower-cases to "i" and a combining dot).
template <typename Transform>
Result<std::u16string> transformed(const std::u16string& text, Transform transform) {
  std::u16string out(text.size() * 2 + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(text, out, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return fail(u_errorName(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return fail("case mapping did not converge");
}

Result<std::u16string> normalized(const std::u16string& text, const UNormalizer2* form) {
  return transformed(text, [form](const std::u16string& in, std::u16string& out, UErrorCode& s) {
    return unorm2_normalize(form, in.data(), static_cast<int32_t>(in.size()), out.data(),
                            static_cast<int32_t>(out.size()), &s);
  });
}

// One-to-one case folding, code point by code point: every letter folds to exactly one
// letter, so the key never merges names that differ in length by their letters (ß and ss,
// the ligature ﬁ and fi), which case-insensitive systems such as NTFS keep apart. It still
// joins the letters those systems compare as one: ſ and s, ς and σ, µ and μ, the Kelvin and
// ångström signs with k and å. Dotless ı joins i, as NTFS's upper-case table sends it to I.
std::u16string simply_folded(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    UChar32 folded = c == 0x0131 ? UChar32{'i'} : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U_IS_BMP(folded)) {
      out.push_back(static_cast<char16_t>(folded));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(folded)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(folded)));
    }
  }
  return out;
}

// The key under which case-insensitive file systems see a name as the same: the full
// lower-case mapping (root locale, so final sigma applies), canonical decomposition, the
// one-to-one case folding above, then NFC. Folding after decomposition keeps canonically
// equivalent spellings together; lower-casing first keeps every pair the lower-case mapping
// alone joins. ASCII names, by far the most common, need only lower-casing.
Result<std::string> key_part(std::string_view name) {
  if (is_ascii(name)) {
    std::string lowered(name);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return fail(u_errorName(status));

  auto utf16 = to_utf16(name);
  if (!utf16) return fail(utf16.error());
  auto lowered =
      transformed(*utf16, [](const std::u16string& in, std::u16string& out, UErrorCode& s) {
        return u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                            static_cast<int32_t>(in.size()), "", &s);
      });
  if (!lowered) return fail(lowered.error());
  auto decomposed = normalized(*lowered, nfd);
  if (!decomposed) return fail(decomposed.error());
  auto composed = normalized(simply_folded(*decomposed), nfc);
  if (!composed) return fail(composed.error());
  return to_utf8(*composed);
}

std::string with_path(const char* message, std::string_view path) {
  return std::string(message) + std::string(path);
}

// The first failed check of one plain name, or nothing when the name passes.
const char* name_problem(std::string_view name) {
  if (!is_valid_utf8(name)) {
    return "Archive entry name is not valid Unicode and may not restore safely on every "
           "platform: ";
  }
  if (name.empty()) return "Archive entry contains an empty path component: ";
  if (name.size() > kMaxNameBytes) {
    return "Archive entry name is too long to restore safely on every platform: ";
  }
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
  bool first = true;
  std::size_t start = 0;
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
    if (name == "..") return fail(with_path(kNonPortable, path));
    if (const char* problem = name_problem(name)) return fail(with_path(problem, path));

    auto part = key_part(name);
    if (!part) return fail(with_path(kNonPortable, path));
    if (!result.components.empty()) result.collision_key.push_back('/');
    result.collision_key.append(*part);
    result.components.emplace_back(name);
  }
  if (result.components.empty()) return fail("Archive entry path is empty.");
  return result;
}

std::string collision_message(std::string_view path) {
  return with_path(
      "Archive contains names that would collide on case-insensitive or Unicode-normalizing "
      "filesystems: ",
      path);
}

}  // namespace lockmere::names
