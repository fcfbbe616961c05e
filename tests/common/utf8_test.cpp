/*
 * Checks UTF-8 validation, its lossy repair and the trimming used for optional locations. One
 * table drives validation and repair together, so valid bytes must also come through the repair
 * unchanged. The blank rule treats null, empty and all-white-space text alike.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace lockmere {
namespace {

TEST(Utf8, ValidityAndLossyConversion) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // ED may not be followed by A0, so the surrogate's three bytes each get a replacement, while the
  // cut-off E2 82 shares one.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", false, "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"\xE2\x82", false, "\xEF\xBF\xBD"},  // one maximal subpart, one replacement
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_text_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf8, OptionalLocationRule) {
  std::string blank = " \t\xE3\x80\x80 ";  // includes an ideographic space
  std::string padded = "  /tmp/out  ";
  std::string empty;
  EXPECT_TRUE(counts_as_absent(nullptr));
  EXPECT_TRUE(counts_as_absent(&empty));
  EXPECT_TRUE(counts_as_absent(&blank));
  EXPECT_FALSE(counts_as_absent(&padded));
  EXPECT_EQ(trim_unicode_white_space(padded), "/tmp/out");
}

}  // namespace
}  // namespace lockmere
