// Turning response bytes into text: charset from the header, byte-order marks, bad input.
#include "update/body_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace lockmere::update {
namespace {

// One response and the UTF-8 text it must decode to.
struct DecodeCase {
  const char* name;
  // Empty when the response has no Content-Type header at all, which differs from a header without
  // a charset.
  std::optional<std::string> content_type;
  // A body with zero bytes needs an explicit length, such as 4 for "{\0}\0", because a plain
  // literal would end at the first zero. Some literals are split after a hex escape: written
  // together, "\xFF" and "b" would be read as one longer escape.
  std::string body;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class DecodeResponseBody : public ::testing::TestWithParam<DecodeCase> {};

// Each case must decode successfully: malformed bytes and unknown labels are expected to change
// the text, not to give an error.
TEST_P(DecodeResponseBody, GivesTheText) {
  const DecodeCase& c = GetParam();
  std::optional<std::string_view> content_type;
  // The view points into the case's own string, which outlives the call.
  if (c.content_type) content_type = *c.content_type;
  const Result<std::string> text = decode_response_body(c.body, content_type);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, c.expected);
}

// U+FFFD in UTF-8, three bytes for one replaced piece of input.
const std::string kReplacement = "\xEF\xBF\xBD";

// The number of replacements depends on where a sequence breaks. E2 82 is a valid start cut short,
// so it gives one, while in ED A0 80 the second byte may not follow the first, so each of the
// three bytes gives its own. In UTF-16, the bytes 61 00 62 give "a" and one replacement for the
// leftover byte, and a lone D800 is replaced without swallowing the "a" after it. The user-defined
// charset maps byte 80 to U+F780, which is EF 9E 80 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeResponseBody,
    ::testing::Values(
        DecodeCase{"NoHeaderMeansUtf8", std::nullopt, "caf\xC3\xA9", "caf\xC3\xA9"},
        DecodeCase{"NoCharsetMeansUtf8", "text/html", "caf\xC3\xA9", "caf\xC3\xA9"},
        // Latin-1 labels name windows-1252, where 0x80 is the euro sign.
        DecodeCase{"Latin1LabelIsWindows1252", "text/html; charset=ISO-8859-1", "\xE9\x80",
                   "\xC3\xA9\xE2\x82\xAC"},
        DecodeCase{"QuotedLabelWithOtherParameters",
                   "text/plain ; format=flowed; CHARSET=\" Windows-1251 \"", "\xC0", "\xD0\x90"},
        DecodeCase{"Utf16LeLabel", "application/json; charset=utf-16", std::string("{\0}\0", 4),
                   "{}"},
        DecodeCase{"ShiftJis", "text/html; charset=sjis", "\x82\xA0", "\xE3\x81\x82"},
        DecodeCase{"Iso8859_16", "text/plain; charset=iso-8859-16", "\xAA\xA4",
                   "\xC8\x98\xE2\x82\xAC"},
        DecodeCase{"UserDefined", "text/plain; charset=x-user-defined", "a\x80", "a\xEF\x9E\x80"},
        DecodeCase{"ReplacementEncodingHidesEverything", "text/html; charset=iso-2022-kr", "abc",
                   kReplacement},
        // Unknown or unreadable headers fall back to UTF-8.
        DecodeCase{"UnknownLabel", "text/html; charset=x-klingon", "caf\xC3\xA9", "caf\xC3\xA9"},
        DecodeCase{"NotAMediaType", "charset=windows-1252", "\xE9", kReplacement},
        DecodeCase{"UnclosedQuote", "text/html; charset=\"windows-1252", "\xE9", kReplacement},
        DecodeCase{"NotVisibleText", "text/html; charset=windows-1252; x=\xE9", "\xE9",
                   kReplacement},
        // A byte-order mark beats the header and is dropped.
        DecodeCase{"Utf8MarkBeatsLabel", "text/html; charset=windows-1252", "\xEF\xBB\xBF\xC3\xA9",
                   "\xC3\xA9"},
        DecodeCase{"Utf16LeMarkBeatsLabel", "text/html; charset=utf-16be",
                   std::string("\xFF\xFE{\0}\0", 6), "{}"},
        DecodeCase{"Utf16BeMarkWithoutHeader", std::nullopt, std::string("\xFE\xFF\0{\0}", 6),
                   "{}"},
        DecodeCase{"OnlyOneMarkIsDropped", std::nullopt, "\xEF\xBB\xBF\xEF\xBB\xBFx",
                   "\xEF\xBB\xBFx"},
        // Malformed input becomes U+FFFD, one per maximal bad subpart.
        DecodeCase{"BadUtf8Byte", std::nullopt,
                   "a\xFF"
                   "b",
                   "a" + kReplacement + "b"},
        DecodeCase{"TruncatedUtf8AtEnd", std::nullopt, "a\xE2\x82", "a" + kReplacement},
        DecodeCase{"EncodedSurrogateInUtf8", std::nullopt, "\xED\xA0\x80",
                   kReplacement + kReplacement + kReplacement},
        DecodeCase{"OddUtf16Byte", "text/plain; charset=utf-16le", std::string("a\0b", 3),
                   "a" + kReplacement},
        DecodeCase{"LoneUtf16Surrogate", "text/plain; charset=utf-16le",
                   std::string("\x00\xD8"
                               "a\0",
                               4),
                   kReplacement + "a"},
        DecodeCase{"UnmappedSingleByte", "text/plain; charset=windows-1253", "\xD2", kReplacement},
        DecodeCase{"EmptyBody", "text/html; charset=utf-16", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lockmere::update
