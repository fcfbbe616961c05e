#include "platform/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::platform {
namespace {

// Every name Windows can hold survives the trip to UTF-8 and back; one that is not valid
// Unicode (a surrogate without its pair) comes out as text that is not valid UTF-8, so the
// checks that refuse such names see it.
TEST(WideText, EveryNameRoundTripsAndOnlyValidUnicodeBecomesValidUtf8) {
  struct Case {
    std::wstring name;
    bool valid;
  };
  const Case cases[] = {
      {L"report.txt", true},
      {L"caf\u00e9 \u65e5\u672c", true},
      {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, true},  // one emoji
      {std::wstring{L'a', wchar_t(0xD800), L'b'}, false},                  // high alone
      {std::wstring{L'a', wchar_t(0xDC00)}, false},                        // low alone
      {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, false},             // pair reversed
      {std::wstring{wchar_t(0xD83D)}, false},                              // high at the end
  };
  for (const Case& item : cases) {
    const std::string utf8 = to_utf8(item.name);
    EXPECT_EQ(is_valid_utf8(utf8), item.valid) << utf8;
    EXPECT_EQ(to_wide(utf8), item.name) << utf8;
    EXPECT_EQ(path_from_utf8(utf8).native(), item.name) << utf8;
    EXPECT_EQ(utf8_of(std::filesystem::path(item.name)), utf8);
  }
  EXPECT_EQ(to_utf8(L"caf\u00e9"), "caf\xc3\xa9");
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(to_wide("a\xff"
                    "b"),
            L"a\uFFFDb");
  EXPECT_EQ(to_wide("\xc3"), L"\uFFFD");                               // cut short
  EXPECT_EQ(to_wide("\xc0\xaf"), L"\uFFFD\uFFFD");                     // too long a form
  EXPECT_EQ(to_wide("\xf4\x90\x80\x80"), std::wstring(4, L'\uFFFD'));  // beyond U+10FFFF
  EXPECT_EQ(to_wide("\xe2\x82\xac"), L"\u20AC");
}

// What is handed to the system as a name is converted exactly or not at all; a lone
// surrogate in its three bytes still comes back as the unit it was.
TEST(WideText, ExactConversionRefusesWhatIsNotUtf8) {
  for (const std::string bad : {std::string("a\xff" "b"), std::string("\xc3"),
                                std::string("\xc0\xaf"), std::string("\xf4\x90\x80\x80")}) {
    EXPECT_EQ(to_wide_exact(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(to_wide_exact("\xe2\x82\xac"), std::wstring(L"\u20AC"));
  EXPECT_EQ(to_wide_exact("\xef\xbf\xbd"), std::wstring(L"\uFFFD"));  // written, not made up
  const std::wstring lone{L'a', wchar_t(0xD800), L'b'};
  EXPECT_EQ(to_wide_exact(to_utf8(lone)), lone);
}

}  // namespace
}  // namespace lockmere::platform
