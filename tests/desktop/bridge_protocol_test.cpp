/*
 * Checks the desktop bridge in both directions: page messages turned into typed requests, and
 * replies and events turned into script text. parse_bridge_message takes the message and its
 * sender's address and gives either one of several request types or an error sentence, which the
 * tests compare word for word. Given a test for secret keys as well, it also empties the caller's
 * text, whether the message is accepted or refused. The reply tests compare exact output, because
 * the page receives it as script. The last test covers picking the first path from a dialog's
 * answer.
 */
#include "desktop/bridge_protocol.hpp"

#include "desktop/content_policy.hpp"
#include "desktop/dialog_answer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lockmere::desktop {
namespace {

using nlohmann::json;

// The shell's own origin: "app://localhost" with WebKitGTK, a fixed https origin with WebView2.
const std::string kOrigin(kAppOrigin);
// The sender used wherever a test is about the message itself, so that the sender check passes.
const std::string kPage = kOrigin + "/index.html";

// Several of these addresses begin with the real origin, so comparing the beginning alone is not
// enough: ".example" continues the host name, and "@evil" turns what precedes it into user
// information for another host. The bare origin without a slash is refused too.
TEST(BridgeMessage, RefusesMessagesThatAreNotFromTheApplicationPage) {
  // A valid message, so a refusal can only be due to the sender. The same text is accepted at the
  // end of the test.
  const std::string message = R"({"op":"invoke","name":"get_log","args":{}})";
  for (const std::string& sender :
       {std::string(""), std::string("about:blank"), std::string("https://lockmere.app/"),
        kOrigin, kOrigin + ".example/index.html", kOrigin + "@evil/",
        std::string("app://other/index.html"), std::string("https://other/index.html"),
        std::string("file:///tmp/index.html"), std::string("http://localhost:1420/")}) {
    auto request = parse_bridge_message(message, sender);
    ASSERT_FALSE(request) << sender;
    EXPECT_EQ(request.error(), "The bridge only answers the application's own page") << sender;
  }
  // After the origin and its slash, the root path is accepted, and so is a page address with a
  // query and a fragment.
  EXPECT_TRUE(parse_bridge_message(message, kOrigin + "/"));
  EXPECT_TRUE(parse_bridge_message(message, kOrigin + "/index.html?x#y"));
}

TEST(BridgeMessage, RejectsMalformedMessagesWithAReason) {
  struct Case {
    const char* message;
    const char* error;
  };
  // A member of the wrong type is refused, not ignored or converted. For the operation and command
  // names, a wrong type gives the same sentence as a missing name, and an empty command name
  // counts as missing.
  const Case cases[] = {
      {"", "Malformed bridge message: not valid JSON"},
      {"{\"op\":", "Malformed bridge message: not valid JSON"},
      {"[\"invoke\"]", "Malformed bridge message: expected a JSON object"},
      {"\"invoke\"", "Malformed bridge message: expected a JSON object"},
      {"{}", "Malformed bridge message: missing the operation name"},
      {"{\"op\":7}", "Malformed bridge message: missing the operation name"},
      {"{\"op\":\"setSize\"}", "Unknown bridge operation \"setSize\""},
      {"{\"op\":\"invoke\"}", "Malformed bridge message: invoke needs a command name"},
      {"{\"op\":\"invoke\",\"name\":\"\"}",
       "Malformed bridge message: invoke needs a command name"},
      {"{\"op\":\"invoke\",\"name\":3}", "Malformed bridge message: invoke needs a command name"},
      {"{\"op\":\"invoke\",\"name\":\"get_log\",\"args\":[1]}",
       "The arguments of \"get_log\" must be an object"},
      {"{\"op\":\"openDialog\",\"options\":{\"multiple\":\"yes\"}}",
       "Malformed bridge message: \"multiple\" must be true or false"},
      {"{\"op\":\"openDialog\",\"options\":5}",
       "Malformed bridge message: \"options\" must be an object"},
      {"{\"op\":\"saveDialog\",\"options\":{\"filters\":[{\"name\":\"Log\"}]}}",
       "Malformed bridge message: a filter needs a list of extensions"},
      {"{\"op\":\"saveDialog\",\"options\":{\"defaultPath\":1}}",
       "Malformed bridge message: \"defaultPath\" must be a string"},
      {"{\"op\":\"message\"}", "Malformed bridge message: message needs a text"},
      {"{\"op\":\"writeClipboard\",\"text\":null}",
       "Malformed bridge message: writeClipboard needs a text"},
  };
  for (const Case& c : cases) {
    auto request = parse_bridge_message(c.message, kPage);
    // Must hold before the error is read; an accepted message has none.
    ASSERT_FALSE(request) << c.message;
    EXPECT_EQ(request.error(), c.error) << c.message;
  }
}

TEST(BridgeMessage, ReadsEveryOperation) {
  auto invoke = parse_bridge_message(
      R"({"op":"invoke","name":"encrypt_file","args":{"inputPaths":["/a b/ü"],"outputPath":null}})",
      kPage);
  ASSERT_TRUE(invoke);
  // std::get throws when the request is of another type, so these lines also check which type was
  // chosen.
  const auto& call = std::get<InvokeRequest>(*invoke);
  EXPECT_EQ(call.name, "encrypt_file");
  // An explicit null inside the arguments is kept as it came, as is the non-ASCII path.
  EXPECT_EQ(call.args, json::parse(R"({"inputPaths":["/a b/ü"],"outputPath":null})"));

  auto no_args = parse_bridge_message(R"({"op":"invoke","name":"get_log","args":null})", kPage);
  ASSERT_TRUE(no_args);
  // Null arguments become an empty object, so a command is handed an object even when the page
  // sends nothing.
  EXPECT_EQ(std::get<InvokeRequest>(*no_args).args, json::object());

  auto open = parse_bridge_message(
      R"({"op":"openDialog","options":{"directory":true,"title":"Choose restore destination"}})",
      kPage);
  ASSERT_TRUE(open);
  EXPECT_TRUE(std::get<OpenDialogRequest>(*open).directory);
  // Options the page leaves out take a default: `multiple` was not sent and reads as false.
  EXPECT_FALSE(std::get<OpenDialogRequest>(*open).multiple);
  EXPECT_EQ(std::get<OpenDialogRequest>(*open).title, "Choose restore destination");

  // The request holds a single filter, and of the two sent here the first is taken. The second
  // shows that an empty extension list is accepted, whereas the missing list in the test above is
  // refused.
  auto save = parse_bridge_message(
      R"({"op":"saveDialog","options":{"title":"Save encrypted file","defaultPath":"/tmp/x.lmsecure",
          "filters":[{"name":"Lockmere file","extensions":["lmsecure"]},{"name":"x","extensions":[]}]}})",
      kPage);
  ASSERT_TRUE(save);
  const auto& save_call = std::get<SaveDialogRequest>(*save);
  EXPECT_EQ(save_call.default_path, "/tmp/x.lmsecure");
  ASSERT_TRUE(save_call.filter);
  EXPECT_EQ(save_call.filter->name, "Lockmere file");
  EXPECT_EQ(save_call.filter->extensions, std::vector<std::string>{"lmsecure"});

  auto message =
      parse_bridge_message(R"({"op":"message","text":"Hi","options":{"title":"T"}})", kPage);
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<MessageRequest>(*message).text, "Hi");
  // The title comes from the nested options, while the text stands beside the operation name.
  EXPECT_EQ(std::get<MessageRequest>(*message).title, "T");

  EXPECT_TRUE(std::holds_alternative<VersionRequest>(
      *parse_bridge_message(R"({"op":"getVersion"})", kPage)));
  auto clip = parse_bridge_message(R"({"op":"writeClipboard","text":"pa55"})", kPage);
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::get<ClipboardRequest>(*clip).text.view(), "pa55");
  EXPECT_TRUE(std::holds_alternative<OpenedPathsRequest>(
      *parse_bridge_message(R"({"op":"takeOpenedPaths"})", kPage)));
}

TEST(BridgeReply, EnvelopesAndEventsAreAsciiSafeScript) {
  EXPECT_EQ(reply_ok(nullptr), R"({"ok":null})");
  EXPECT_EQ(reply_ok(json("done")), R"({"ok":"done"})");
  // An ordered object keeps members as they were inserted. The plain json type would sort them and
  // put "notes" before "version".
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["version"] = "1.0.3";
  record["notes"] = nullptr;
  EXPECT_EQ(reply_ok(record), R"({"ok":{"version":"1.0.3","notes":null}})");
  EXPECT_EQ(reply_error("Command \"x\" not found"), R"({"err":"Command \"x\" not found"})");

  // Non-ASCII text, the two script line terminators and a quote stay inside the string.
  const std::string tricky = "/tmp/\xc3\xbc \xe2\x80\xa8\xe2\x80\xa9\"</script>";
  // Escaping everything outside ASCII matters most for U+2028 and U+2029, which older JavaScript
  // treats as line ends inside a string literal. The quote is escaped too, while "</script>"
  // passes through unchanged.
  EXPECT_EQ(reply_error(tricky), R"({"err":"/tmp/\u00fc \u2028\u2029\"</script>"})");
  // The inner braces make a list of one path, as the expected script shows.
  nlohmann::ordered_json payload = {{"paths", {tricky}}};
  EXPECT_EQ(
      event_script("drag-drop", payload),
      R"(window.__lockmereDeliver("drag-drop",{"paths":["/tmp/\u00fc \u2028\u2029\"</script>"]});)");

  // Broken UTF-8 does not fail the event.
  EXPECT_EQ(ascii_json(json("a\xff")), R"("a\ufffd")");
}

// A password among an invoke call's arguments is lifted out before parsing and arrives in
// the arguments; the message text is wiped whatever the outcome.
TEST(BridgeMessage, PasswordIsLiftedOutAndTheTextWiped) {
  // The caller decides which argument names are secret; here only "password" is.
  const auto is_password = [](std::string_view key) { return key == "password"; };
  std::string text =
      R"({"op":"invoke","name":"decrypt_file","args":{"inputPath":"/x","password":"p\u00e4ss \"w\"","outputDir":null}})";
  auto invoke = parse_bridge_message(text, kPage, is_password);
  ASSERT_TRUE(invoke);
  // The parser works on the caller's own string, so it has to be a variable that can be changed,
  // not a literal.
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::get<InvokeRequest>(*invoke).args,
            json::parse(R"({"inputPath":"/x","password":"p\u00e4ss \"w\"","outputDir":null})"));

  // Ends inside the password's string, so the value never closes. The text must be wiped here as
  // well, and the error must not repeat any of it.
  std::string broken = R"({"op":"invoke","name":"decrypt_file","args":{"password":"open)";
  auto refused = parse_bridge_message(broken, kPage, is_password);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Malformed bridge message: not valid JSON");
  EXPECT_TRUE(broken.empty());

  // Copy Password: the clipboard text takes the same road, and a message box's text is
  // read as before.
  std::string copied = R"({"op":"writeClipboard","text":"c\u00f6py \"me\""})";
  auto clip = parse_bridge_message(copied, kPage, is_password);
  ASSERT_TRUE(clip);
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(std::get<ClipboardRequest>(*clip).text.view(), "c\xc3\xb6py \"me\"");
  std::string shown = R"({"op":"message","text":"Saved \"x\"","options":{"title":"T"}})";
  auto message = parse_bridge_message(shown, kPage, is_password);
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<MessageRequest>(*message).text, "Saved \"x\"");

  // A message from another page is refused, and its text is wiped all the same.
  std::string foreign = R"({"op":"invoke","args":{"password":"x"}})";
  EXPECT_FALSE(parse_bridge_message(foreign, "https://example.org/", is_password));
  EXPECT_TRUE(foreign.empty());
}

TEST(DialogAnswer, FirstPathOfAnAnswer) {
  const struct {
    // An answer may be one path, a list of paths or null. An empty list and a list whose first
    // item is not a string count as nothing chosen.
    json answer;
    const char* first;  // null when the answer chose nothing
  } cases[] = {
      {json("/home/a/file.txt"), "/home/a/file.txt"},
      {json::array({"/x/one", "/y/two"}), "/x/one"},
      {json::array(), nullptr},
      {json(nullptr), nullptr},
      {json::array({42}), nullptr},
  };
  for (const auto& c : cases) {
    // Adds the answer to any failure message, since the cases have no names.
    SCOPED_TRACE(c.answer.dump());
    const std::string* first = first_answered_path(c.answer);
    // The null case needs its own branch, because comparing a std::string with a null character
    // pointer is undefined.
    if (!c.first) {
      EXPECT_EQ(first, nullptr);
    } else {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(*first, c.first);
    }
  }
}

}  // namespace
}  // namespace lockmere::desktop
