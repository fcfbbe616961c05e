// From a received response to the manifest or the page's error text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/check.hpp"

namespace lockmere::update {
namespace {

// Builds a response by hand, so these tests need no server. It leaves body_error alone; a test
// that wants a broken transfer sets it afterwards.
HttpGetResponse response(long status, std::string body,
                         std::optional<std::string> content_type = std::nullopt) {
  HttpGetResponse result;
  result.status = status;
  result.body = std::move(body);
  result.content_type = std::move(content_type);
  return result;
}

TEST(ManifestFromResponse, StatusOutsideSuccessRangeNamesTheStandardPhrase) {
  // 199 and 300 lie just outside the success range of 200 to 299. 418 and 599 show the placeholder
  // used when no phrase is found for a code.
  const std::pair<long, std::string> cases[] = {
      {404, "Update server returned 404 Not Found."},
      {503, "Update server returned 503 Service Unavailable."},
      {301, "Update server returned 301 Moved Permanently."},
      {199, "Update server returned 199 <unknown status code>."},
      {300, "Update server returned 300 Multiple Choices."},
      {418, "Update server returned 418 <unknown status code>."},
      {599, "Update server returned 599 <unknown status code>."},
  };
  for (const auto& [status, expected] : cases) {
    // The body is a valid manifest, so only the status can cause the failure.
    const auto result = manifest_from_response(response(status, R"({"version":"1"})"));
    ASSERT_FALSE(result) << status;
    EXPECT_EQ(result.error(), expected);
  }
}

TEST(ManifestFromResponse, AnySuccessStatusReadsTheBody) {
  // 200 and 299 are the two ends of the accepted range.
  for (const long status : {200L, 203L, 299L}) {
    const auto result = manifest_from_response(response(status, R"({"version":"1.0.3"})"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->version, "1.0.3");
  }
}

TEST(ManifestFromResponse, StatusComesBeforeABrokenBody) {
  // This response is wrong in three ways: its status, its body error and a body without a
  // manifest. The status must be the one reported.
  HttpGetResponse broken = response(503, "partial");
  broken.body_error = "transfer closed with 10 bytes remaining to read";
  EXPECT_EQ(manifest_from_response(broken).error(),
            "Update server returned 503 Service Unavailable.");
  // With the status out of the way, the transfer error must win over the complaint that the body
  // has no version field.
  broken.status = 200;
  EXPECT_EQ(manifest_from_response(broken).error(),
            "Could not read update response: transfer closed with 10 bytes remaining to read");
}

TEST(ManifestFromResponse, EntitiesAreReplacedEvenInABareManifest) {
  const auto result = manifest_from_response(
      response(200, R"({"version":"1.0.3","notes":"Fast &amp; safe &lt;3"})"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->notes, "Fast & safe <3");
  // An escaped quote inside a JSON string turns into a real one and breaks the string.
  const auto broken =
      manifest_from_response(response(200, R"({"version":"1.0.3","notes":"say &quot;hi"})"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Could not parse update manifest: ")) << broken.error();
}

TEST(ManifestFromResponse, ExtractionAndParseFailuresKeepTheirTexts) {
  EXPECT_EQ(manifest_from_response(response(200, "")).error(),
            "Update manifest did not include a version field.");
  // The manifest is cut at the first closing brace, even one inside a string. That leaves 25
  // characters ending in an open string, so the parser fails at column 26.
  EXPECT_EQ(manifest_from_response(response(200, R"(<p>{"version":"1","notes":"}"}</p>)")).error(),
            "Could not parse update manifest: syntax error while parsing value - invalid string: "
            "missing closing quote at line 1 column 26");
  // Columns count from the manifest's opening brace, not from the start of the page: 1.5 fills
  // columns 12 to 14.
  EXPECT_EQ(manifest_from_response(response(200, R"(<p>{"version":1.5}</p>)")).error(),
            "Could not parse update manifest: invalid type: floating point `1.5`, expected a "
            "string for `version` at line 1 column 14");
}

TEST(ManifestFromResponse, DecodesThePageBeforeLookingForTheManifest) {
  // An HTML page in windows-1252 whose quotes are entities.
  const std::string page =
      "<html><body><pre>{&quot;version&quot;:&quot;1.0.3&quot;,&quot;notes&quot;:&quot;Caf\xE9 "
      "fixes&quot;}</pre></body></html>";
  const auto result = manifest_from_response(response(200, page, "text/html; charset=latin1"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->version, "1.0.3");
  // The single byte E9 is an accented e in windows-1252 and becomes the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(result->notes, "Caf\xC3\xA9 fixes");
  EXPECT_EQ(result->pub_date, std::nullopt);
}

}  // namespace
}  // namespace lockmere::update
