// The entry-name checks on their own, without a restore around them: which names share a
// collision key (the ICU case mapping and normalisation behind it), which names are
// refused and with which message.

#include "names/entry_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockmere::test {
namespace {

// Returns the key under which names that would clash are found. A refused path fails the test here
// and yields an empty key, so two refused names cannot pass unnoticed as equal.
std::string key_of(const std::string& path) {
  auto entry = names::validate_entry_path(path);
  EXPECT_TRUE(entry) << path << ": " << entry.error();
  return entry ? entry->collision_key : std::string();
}

struct KeyPair {
  const char* label;
  std::string first;
  std::string second;
  // Whether the two names must share one key.
  bool same;
};

// Compares keys only with each other, not with a fixed text. Case, normalisation and one-to-one
// letter variants meet: "I", "i" and the dotless i all share a key. Mappings that change the
// number of letters do not, so sharp s stays apart from "ss".
TEST(EntryPathKey, PairsMeetOrStayApartAsCaseInsensitiveSystemsSeeThem) {
  // Some literals are split, as in "\x9f" "e", because a hex escape takes in every hex digit that
  // follows and would swallow the e.
  const std::vector<KeyPair> pairs = {
      {"ASCII case", "docs/readme.txt", "Docs/README.TXT", true},
      {"composed and decomposed", "caf\xc3\xa9.txt", "cafe\xcc\x81.txt", true},
      {"capital and final sigma", "\xce\xa3\xce\xa3", "\xcf\x83\xcf\x82", true},
      {"long s", "s.txt", "\xc5\xbf.txt", true},
      {"final and small sigma", "\xcf\x82", "\xcf\x83", true},                     // ς σ
      {"micro sign and mu", "\xce\xbc", "\xc2\xb5", true},
      {"dotless i and I", "I", "\xc4\xb1", true},
      {"dotless i and i", "\xc4\xb1.txt", "i.txt", true},
      {"Kelvin sign and k", "\xe2\x84\xaa", "k", true},
      {"angstrom sign and a with ring", "\xe2\x84\xab", "\xc3\xa5", true},        // Å å
      {"iota subscript order", "\xce\xb1\xcd\x85\xcc\x81", "\xce\xb1\xcc\x81\xcd\x85", true},
      {"Cyrillic case", "\xd0\x94\xd0\xb0", "\xd0\xb4\xd0\x90", true},  // Да and дА
      // One letter is never folded into several: NTFS keeps these apart.
      {"sharp s and ss", "stra\xc3\x9f" "e", "strasse", false},
      {"sharp s and SS", "stra\xc3\x9f" "e", "STRASSE", false},
      {"fi ligature and fi", "\xef\xac\x81", "fi", false},                          // ﬁ fi
      {"ff ligature and ff", "\xef\xac\x80", "ff", false},                          // ﬀ ff
      {"Armenian ech-yiwn ligature", "\xd6\x87", "\xd5\xa5\xd6\x82", false},        // և եւ
      {"dotted capital I and i", "\xc4\xb0", "i", false},
      {"different folders", "A/x", "a/y", false},
      {"accent kept", "cafe", "caf\xc3\xa9", false},
  };
  for (const KeyPair& pair : pairs) {
    SCOPED_TRACE(pair.label);
    EXPECT_EQ(key_of(pair.first) == key_of(pair.second), pair.same);
  }
}

TEST(EntryPathKey, IsCaseFoldedNfcJoinedBySlashes) {
  // The C is written as \x43 for the same reason: a plain C after \x8f would be read as part of
  // the escape.
  auto key = names::validate_entry_path("D\xc3\x8f\x43/\xce\xa3\xce\x91\xce\xa3/x");  // DÏC/ΣΑΣ
  ASSERT_TRUE(key);
  // The sigma at the end of the word becomes the ordinary small one, not the final form, so its
  // place in the word does not affect the key.
  EXPECT_EQ(key->collision_key,
            "d\xc3\xaf"
            "c/\xcf\x83\xce\xb1\xcf\x83/x");  // dïc/σασ
  // The components keep the spelling of the input; only the key is folded.
  EXPECT_EQ(key->components,
            (std::vector<std::string>{"D\xc3\x8f\x43", "\xce\xa3\xce\x91\xce\xa3", "x"}));
}

TEST(EntryPathChecks, TwoByteLettersCountAsBytes) {
  std::string name_254;
  // 127 letters of two bytes make 254 bytes, which is accepted. One more makes 256 and is refused,
  // though it is only 128 letters.
  for (int i = 0; i < 127; ++i) name_254 += "\xc3\xa9";
  EXPECT_TRUE(names::validate_entry_path(name_254));
  EXPECT_FALSE(names::validate_entry_path(name_254 + "\xc3\xa9"));
}

TEST(EntryPathChecks, RefusedNamesSayWhy) {
  const std::string reserved =
      "Archive entry uses a Windows reserved name and may not restore safely: ";
  const std::string trailing =
      "Archive entry name ends with a space or dot, which is not portable to Windows: ";
  const std::string characters =
      "Archive entry name contains characters that are not allowed on Windows: ";
  const std::string non_portable = "Archive entry uses a non-portable path component: ";
  // Some names could break several rules, and the message shows which one wins. "CON .txt" is
  // reserved despite the space after CON, and "C:/x" is a non-portable component, while the colon
  // in "a/b:c" counts as a forbidden character.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"dir/CON", reserved},  {"lpt\xc2\xb3.txt", reserved}, {"CON .txt", reserved},
      {"report.", trailing},  {"a/b:c", characters},         {"../x", non_portable},
      {"C:/x", non_portable}, {"\\x", non_portable},
  };
  for (const auto& [path, message] : refused) {
    auto entry = names::validate_entry_path(path);
    ASSERT_FALSE(entry) << path;
    // The message ends with the whole path as given, so "dir/CON" is named in full and not just
    // "CON".
    EXPECT_EQ(entry.error(), message + path);
  }
}

}  // namespace
}  // namespace lockmere::test
