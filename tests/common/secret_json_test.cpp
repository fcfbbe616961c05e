// Secrets lifted out of JSON text before parsing: decoded exactly, gone from the text, and
// the rest of the text parsing as before.

#include "common/secret_json.hpp"

#include <gtest/gtest.h>

#include <array>

namespace lockmere {
namespace {

bool is_password(std::string_view key) {
  return key == "password";
}

TEST(SecretJson, LiftsDecodesAndBlanks) {
  // One text to lift from. path leads from the top-level object to the one whose members are
  // searched; an empty path means the top level itself.
  struct Case {
    std::string text;
    std::vector<std::string_view> path;
    std::string secret;  // the decoded value
    std::string rest;    // the parsed remainder, compact
  };
  const std::vector<Case> cases = {
      {R"({"password":"pw","x":1})", {}, "pw", R"({"password":"","x":1})"},
      {R"( { "a" : [1, {"password":"no"}, "}"] , "password" : "a\"b\\c\/\n\u00e9\ud83d\ude00" } )",
       {},
       "a\"b\\c/\n\xc3\xa9\xf0\x9f\x98\x80",
       R"({"a":[1,{"password":"no"},"}"],"password":""})"},
      {R"({"op":"invoke","args":{"inputPath":"x","password":"deep"}})",
       {"args"},
       "deep",
       R"({"args":{"inputPath":"x","password":""},"op":"invoke"})"},
      {R"({"pass\u0077ord":"escaped key"})", {}, "escaped key", R"({"password":""})"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    auto lifted = lift_secret_members(text, c.path, is_password);
    ASSERT_TRUE(lifted) << c.text;
    ASSERT_EQ(lifted->size(), 1u) << c.text;
    EXPECT_EQ((*lifted)[0].value.view(), c.secret) << c.text;
    // The text keeps its length although the value now parses as "", so what replaces the secret
    // must be something the parser skips.
    EXPECT_EQ(text.size(), c.text.size());
    auto parsed = nlohmann::json::parse(text);
    // dump() writes keys in sorted order, which is why args comes before op here.
    EXPECT_EQ(parsed.dump(), c.rest) << c.text;
    nlohmann::json& object = c.path.empty() ? parsed : parsed[std::string(c.path[0])];
    put_back_secrets(object, *lifted);
    EXPECT_EQ(object["password"], c.secret);
    // Putting the secret back also empties the lifted copy.
    EXPECT_TRUE((*lifted)[0].value.empty());
  }
}

TEST(SecretJson, MalformedTextIsWipedAndRefused) {
  // The last text has a well-formed password and goes wrong only after it, at the missing comma.
  const std::array<std::string, 5> cases = {
      R"({"password":"unterminated)", R"({"password":"bad \x escape"})",
      R"({"password":"lone \udc00"})", "{\"password\":\"raw \x01 control\"}",
      R"({"password":"pw" "x":1})"};
  for (const std::string& original : cases) {
    std::string text = original;
    EXPECT_FALSE(lift_secret_members(text, {}, is_password)) << original;
    EXPECT_TRUE(text.empty()) << original;
  }
}

}  // namespace
}  // namespace lockmere
