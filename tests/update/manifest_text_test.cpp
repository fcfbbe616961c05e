// Finding, unescaping and reading the manifest in a response text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "update/extract.hpp"
#include "update/manifest_reader.hpp"
#include "update/update.hpp"

namespace lockmere::update {
namespace {

using ::testing::HasSubstr;

// One response text and what the search for the manifest must give for it.
struct ExtractCase {
  const char* name;
  std::string text;
  std::string expected;  // the extracted text, or the error text when `fails`
  // Defaults to false, so only the failing cases spell it out.
  bool fails = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExtractCase& c, std::ostream* out) {
  *out << c.name;
}

class ExtractManifestJson : public ::testing::TestWithParam<ExtractCase> {};

// Compares the result exactly in both directions, so a change to the wording of an error fails
// here too.
TEST_P(ExtractManifestJson, FindsTheObjectOrSaysWhyNot) {
  const ExtractCase& c = GetParam();
  const Result<std::string> result = extract_manifest_json(c.text);
  if (c.fails) {
    // The message is evaluated only when the assertion fails, and there is a value to print just
    // then.
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error(), c.expected);
  } else {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

// Used by both suites: here surrounded by white space or on its own, and in the reading suite as
// the manifest with all four members set.
const std::string kFullManifest =
    R"({"version":"1.0.3","notes":"Fixes","pub_date":"2025-03-07T10:00:00Z","importance":"security"})";

// A bare manifest comes back unchanged, outer white space included. Inside a page, the expected
// object runs from the nearest opening brace before the marker to the first closing brace after
// it, without regard to strings. So {"version":"1.0.3","notes":"a } b"} is cut to
// {"version":"1.0.3","notes":"a }, which is no longer valid JSON. The escaped object is returned
// still escaped. The three error texts tell apart a missing marker, a missing opening brace and a
// missing closing brace; the marker is case-sensitive, so "Version" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractManifestJson,
    ::testing::Values(
        ExtractCase{"BareManifestIsTheWholeText", "\n  " + kFullManifest + "\r\n",
                    "\n  " + kFullManifest + "\r\n"},
        ExtractCase{"BareManifestMayHoldBraces", R"({"version":"1.0.3","notes":"a } b {"})",
                    R"({"version":"1.0.3","notes":"a } b {"})"},
        ExtractCase{"EscapedManifestInsidePage",
                    "<html><body><pre>{&quot;version&quot;:&quot;1.0.3&quot;,&quot;notes&quot;:"
                    "&quot;Fixes&quot;}</pre></body></html>",
                    "{&quot;version&quot;:&quot;1.0.3&quot;,&quot;notes&quot;:&quot;Fixes&quot;}"},
        // The plain marker wins even when the escaped one comes first in the page.
        ExtractCase{"PlainMarkerWinsOverEarlierEscapedOne",
                    "<p>{&quot;version&quot;:&quot;9.9.9&quot;}</p>"
                    R"(<script>var m = {"version":"1.0.3"};</script>)",
                    R"({"version":"1.0.3"})"},
        ExtractCase{"VersionNotFirstUsesNearestOpeningBrace",
                    R"(<div>{"notes":"Fixes","version":"1.0.3","importance":null}</div>)",
                    R"({"notes":"Fixes","version":"1.0.3","importance":null})"},
        ExtractCase{"NearestOpeningBraceMayBeANestedObject",
                    R"(<div>{"release":{"version":"1.0.3"}}</div>)", R"({"version":"1.0.3"})"},
        ExtractCase{"ClosingBraceInsideValueCutsTheObject",
                    R"(<p>{"version":"1.0.3","notes":"a } b"}</p>)",
                    R"({"version":"1.0.3","notes":"a })"},
        // Only the first plain marker is used, even when a later one would have worked.
        ExtractCase{"OnlyTheFirstPlainMarkerCounts",
                    R"(<p>"version" is shown below</p>{"version":"1.0.3"})",
                    "Update manifest JSON object was not found.", true},
        ExtractCase{"NoBraceBeforeMarker", R"("version":"1.0.3"})",
                    "Update manifest JSON object was not found.", true},
        ExtractCase{"NoBraceAfterMarker", R"(<p>{"version":"1.0.3"</p>)",
                    "Update manifest JSON object was incomplete.", true},
        ExtractCase{"EmptyBody", "", "Update manifest did not include a version field.", true},
        ExtractCase{"NoMarkerAtAll", R"({"Version":"1.0.3"})",
                    "Update manifest did not include a version field.", true}),
    [](const auto& info) { return info.param.name; });

// The order of the replacements shows in the result. "&amp;lt;" first becomes "&lt;" and then "<",
// while "&amp;amp;" loses one layer only, because replaced text is not scanned again in the same
// step. Entities outside the six stay as they are, as do those in capitals or without their
// semicolon.
TEST(UnescapeHtmlEntities, ReplacesSixEntitiesInOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"&quot;a&quot;", "\"a\""},
      {"&#039;&apos;", "''"},
      {"&lt;b&gt; &amp; c", "<b> & c"},
      // &amp; goes after &quot;, so what it produces is not unescaped again.
      {"&amp;quot;", "&quot;"},
      {"&amp;amp;", "&amp;"},
      {"&amp;lt;", "<"},  // &lt; comes after &amp;, so this one is
      {"&#34; &nbsp; &QUOT; &quot", "&#34; &nbsp; &QUOT; &quot"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(unescape_html_entities(input), expected) << input;
  }
}

// One manifest text with either the manifest or the error that reading it must give.
struct ReadCase {
  const char* name;
  std::string text;
  // In the failing cases below, the {} in this place makes an empty optional, not a manifest with
  // empty members.
  std::optional<UpdateManifest> expected;  // nothing when the reading must fail
  std::string error = {};                  // the exact error text, when it must fail
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

// Lets the test compare whole manifests. A member added to the manifest must be added here as
// well, or a difference in it would go unnoticed.
bool operator==(const UpdateManifest& a, const UpdateManifest& b) {
  return a.version == b.version && a.notes == b.notes && a.pub_date == b.pub_date &&
         a.importance == b.importance;
}

class ReadUpdateManifest : public ::testing::TestWithParam<ReadCase> {};

// The presence of an expected manifest selects the branch, so a case with none must fail with
// exactly its error text.
TEST_P(ReadUpdateManifest, ReadsStrictly) {
  const ReadCase& c = GetParam();
  const Result<UpdateManifest> result = read_update_manifest(c.text);
  if (c.expected) {
    ASSERT_TRUE(result) << result.error();
    // Prints the manifest as JSON on a mismatch, which shows which member differs.
    EXPECT_TRUE(*result == *c.expected) << to_json(*result).dump();
  } else {
    // Converting the result is fine here because the message is built only when the reading
    // unexpectedly gave a manifest.
    ASSERT_FALSE(result) << to_json(*result).dump();
    EXPECT_EQ(result.error(), c.error);
  }
}

// Positions count from 1 and point at the last character read when the problem shows. In
// {"version":"1","version":"2"} the second name fills columns 16 to 24, so the duplicate is
// reported at 24, before its value is looked at. The number 103 fills columns 12 to 14 and is
// reported at 14, an object or array at its opening bracket. A missing version is known only at
// the closing brace, column 13 of {"notes":"x"}. Null and absent are the same for the optional
// members, but version must be a string, though it may be empty. Names nested in unknown members
// count neither as duplicates nor as wrong types.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadUpdateManifest,
    ::testing::Values(
        ReadCase{"AllFourMembers", kFullManifest,
                 UpdateManifest{"1.0.3", "Fixes", "2025-03-07T10:00:00Z", "security"}},
        ReadCase{"OnlyVersion", R"({"version":"1.0.3"})", UpdateManifest{"1.0.3", {}, {}, {}}},
        ReadCase{"NullsAndEmptyVersion", R"({"version":"","notes":null,"importance":null})",
                 UpdateManifest{"", {}, {}, {}}},
        ReadCase{"UnknownMembersIgnoredHoweverNested",
                 R"({"x":{"version":5,"notes":[]},"version":"2","y":[1,{"version":{}}],"Notes":7})",
                 UpdateManifest{"2", {}, {}, {}}},
        ReadCase{"TrailingWhiteSpace", "{\"version\":\"1\"}\n\t \r\n",
                 UpdateManifest{"1", {}, {}, {}}},
        ReadCase{"EscapesInStrings", R"({"version":"1","notes":"a\"b\u00e9\n"})",
                 UpdateManifest{"1", "a\"b\xC3\xA9\n", {}, {}}},
        ReadCase{"DuplicatedVersion",
                 R"({"version":"1","version":"2"})",
                 {},
                 "duplicate field `version` at line 1 column 24"},
        ReadCase{"DuplicatedOptionalEvenWhenNull",
                 R"({"version":"1","notes":null,"notes":"x"})",
                 {},
                 "duplicate field `notes` at line 1 column 35"},
        ReadCase{
            "VersionIsANumber",
            R"({"version":103})",
            {},
            "invalid type: integer `103`, expected a string for `version` at line 1 column 14"},
        ReadCase{"VersionIsNull",
                 R"({"version":null})",
                 {},
                 "invalid type: null, expected a string for `version` at line 1 column 15"},
        ReadCase{"NotesIsAnObject",
                 R"({"version":"1","notes":{}})",
                 {},
                 "invalid type: map, expected a string or null for `notes` at line 1 column 24"},
        ReadCase{"ImportanceIsABoolean",
                 "{\"version\":\"1\",\n \"importance\":true}",
                 {},
                 "invalid type: boolean `true`, expected a string or null for `importance` at "
                 "line 2 column 18"},
        ReadCase{"PubDateIsAnArray",
                 R"({"pub_date":[],"version":"1"})",
                 {},
                 "invalid type: sequence, expected a string or null for `pub_date` at line 1 "
                 "column 13"},
        ReadCase{"MissingVersion",
                 R"({"notes":"x"})",
                 {},
                 "missing field `version` at line 1 column 13"},
        ReadCase{"NotAnObject",
                 R"("1.0.3")",
                 {},
                 "invalid type: string \"1.0.3\", expected a manifest object at line 1 column 7"},
        ReadCase{"TrailingCharacters",
                 "{\"version\":\"1\"}\n x",
                 {},
                 "syntax error while parsing value - invalid literal; expected end of input at "
                 "line 2 column 2"},
        ReadCase{"SecondObjectAfterFirst",
                 R"({"version":"1"}{})",
                 {},
                 "syntax error while parsing value - unexpected '{'; expected end of input at "
                 "line 1 column 16"},
        ReadCase{"TrailingComma",
                 R"({"version":"1",})",
                 {},
                 "syntax error while parsing object key - unexpected '}'; expected string "
                 "literal at line 1 column 16"},
        ReadCase{"Empty",
                 "",
                 {},
                 "syntax error while parsing value - unexpected end of input; expected '[', "
                 "'{', or a literal at line 1 column 1"},
        ReadCase{"LeadingByteOrderMarkIsNotWhiteSpace",
                 "\xEF\xBB\xBF{\"version\":\"1\"}",
                 {},
                 "expected value at line 1 column 1"}),
    [](const auto& info) { return info.param.name; });

// Comparing the dumped text checks the order of the members too, which comparing parsed objects
// would not. Missing values must be written as null rather than left out.
TEST(ManifestToJson, WritesFourMembersInOrderWithNulls) {
  EXPECT_EQ(to_json(UpdateManifest{"1.0.3", {}, "2025-03-07", {}}).dump(),
            R"({"version":"1.0.3","notes":null,"pub_date":"2025-03-07","importance":null})");
  // With all four members set, the quotation mark inside the notes has to come out escaped again.
  EXPECT_EQ(to_json(UpdateManifest{"1", "a\"b", "d", "security"}).dump(),
            R"({"version":"1","notes":"a\"b","pub_date":"d","importance":"security"})");
}

}  // namespace
}  // namespace lockmere::update
