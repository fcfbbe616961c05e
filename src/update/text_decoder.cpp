/*
 * Turns bytes in a named encoding into UTF-8 along one of three routes. The name "replacement"
 * gives a fixed answer, two single-byte encodings are mapped here byte by byte, and the names in
 * the converter table go to ICU, which passes through UTF-16 on the way. A name that no route
 * knows is decoded as UTF-8, so an unknown encoding is not an error. Nothing is kept between
 * calls: each ICU decode opens and closes its own converter.
 */
#include "update/text_decoder.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <array>
#include <memory>
#include <utility>

#include "common/utf8.hpp"

namespace lockmere::update {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// ICU converter names for the standard's encodings. The standard's single-byte "ISO-8859-8-I"
// decodes like ISO-8859-8; its Big5, Shift_JIS and EUC-KR are the Windows supersets.
constexpr std::pair<std::string_view, const char*> kIcuConverters[] = {
    {"UTF-8", "UTF-8"},
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"GBK", "GBK"},
    {"gb18030", "GB18030"},
    {"Big5", "Big5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
};

// The upper half (0xA0 to 0xFF) of ISO-8859-16, which the system's ICU data lacks.
constexpr char16_t kIso8859_16UpperHalf[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

template <class MapByte>
std::string decode_single_byte(std::string_view bytes, MapByte map_byte) {
  std::string out;
  // A lower bound: each byte gives at least one byte of UTF-8, and code points from U+0080 up take
  // two or more, so the string may still grow.
  out.reserve(bytes.size());
  // The cast hands over 0 to 255 even where char is signed: 0xE9 arrives as 233, not as a negative
  // number.
  for (const char byte : bytes) append_utf8(out, map_byte(static_cast<unsigned char>(byte)));
  return out;
}

// The standard's decoders write U+FFFD for every error. ICU's own substitution callback
// writes U+001A for unmapped bytes of some single-byte tables, so this one is used instead.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*,
                                      int32_t, UConverterCallbackReason reason, UErrorCode* error) {
  // ICU also calls this when the converter is reset, closed or cloned. Those calls carry no bad
  // input, so nothing may be written for them.
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  // ICU calls in with the error already set. Clearing it is what lets the conversion go on after
  // the bad bytes instead of stopping there.
  static constexpr UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  // If the chunk is full, ICU keeps the character inside the converter and reports an overflow, so
  // the next pass of the decoding loop delivers it.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

// unique_ptr skips the deleter for a null pointer, so a failed ucnv_open closes nothing.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

Result<std::string> decode_with_icu(const char* converter_name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  const ConverterPtr converter(ucnv_open(converter_name, &status));
  if (U_FAILURE(status)) return fail(u_errorName(status));
  ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));

  std::u16string utf16;
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  std::array<UChar, 4096> chunk;
  // An overflow only means that the chunk is full. ICU has advanced `source` and kept its state,
  // so the next pass carries on from there: 10000 ASCII bytes arrive as 4096, 4096 and 1808 units.
  do {
    // ICU functions return at once when the status already holds a failure, so the last pass's
    // overflow must be cleared.
    status = U_ZERO_ERROR;
    UChar* target = chunk.data();
    // The flush argument is true because all input is present: a sequence cut off at the end is
    // then reported as malformed rather than held back for more bytes.
    ucnv_toUnicode(converter.get(), &target, chunk.data() + chunk.size(), &source, source_end,
                   nullptr, true, &status);
    utf16.append(chunk.data(), target);
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  if (U_FAILURE(status)) return fail(u_errorName(status));

  const auto utf16_length = static_cast<int32_t>(utf16.size());
  int32_t utf8_length = 0;
  status = U_ZERO_ERROR;
  // Measuring pass: without a buffer, ICU only works out the length. Any non-empty text ends in an
  // overflow status here, which is why the check below lets that one failure through.
  u_strToUTF8WithSub(nullptr, 0, &utf8_length, utf16.data(), utf16_length,
                     static_cast<UChar32>(kReplacementCharacter), nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail(u_errorName(status));
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  // The buffer has no room for ICU's terminating zero. That gives a warning, which U_FAILURE does
  // not count as a failure.
  u_strToUTF8WithSub(utf8.data(), utf8_length, &utf8_length, utf16.data(), utf16_length,
                     static_cast<UChar32>(kReplacementCharacter), nullptr, &status);
  if (U_FAILURE(status)) return fail(u_errorName(status));
  return utf8;
}

}  // namespace

Result<std::string> decode_as(std::string_view encoding, std::string_view bytes) {
  if (encoding == "replacement") {
    // Encodings that are unsafe to decode turn any content into one replacement character.
    std::string out;
    // Empty input stays empty; one byte or a million give the same single character.
    if (!bytes.empty()) append_utf8(out, kReplacementCharacter);
    return out;
  }
  if (encoding == "x-user-defined") {
    return decode_single_byte(bytes, [](unsigned char byte) -> char32_t {
      // Bytes from 0x80 up land in the private use area: 0x80 becomes U+F780 and 0xFF becomes
      // U+F7FF.
      return byte < 0x80 ? byte : 0xF780 + byte - 0x80;
    });
  }
  if (encoding == "ISO-8859-16") {
    return decode_single_byte(bytes, [](unsigned char byte) -> char32_t {
      // Bytes below 0xA0 stand for themselves. 0xA4 reads entry 4, U+20AC, and 0xFF reads entry
      // 95, the last one.
      return byte < 0xA0 ? byte : kIso8859_16UpperHalf[byte - 0xA0];
    });
  }
  for (const auto& [name, converter] : kIcuConverters) {
    // The comparison is exact, case included: "gb18030" is found, while "GB18030" falls through to
    // UTF-8.
    if (name == encoding) return decode_with_icu(converter, bytes);
  }
  return decode_with_icu("UTF-8", bytes);
}

}  // namespace lockmere::update
