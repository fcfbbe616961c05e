// Control characters in quoted names come out as escapes, so a quoted name stays on its line.

#include "common/one_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lockmere {
namespace {

TEST(EscapeControls, EveryControlIsEscapedAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\nb", "a\\nb"},
      {"tab\there\r", "tab\\there\\r"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"\x1f", "\\x1f"},
      {"back\\slash and caf\xc3\xa9 \xe6\x97\xa5", "back\\slash and caf\xc3\xa9 \xe6\x97\xa5"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_controls(text), escaped) << text;
  // No byte below 0x20 or DEL survives anywhere.
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  for (char c : escape_controls(all)) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace lockmere
