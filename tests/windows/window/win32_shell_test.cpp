// The Win32 shell's logic that needs no window: sizes for a monitor's DPI, the page's
// messages and their answers, the answers to the web view's requests for page files, and
// what the user is told when the web view cannot start.
#include <gtest/gtest.h>

#include <string>

#include "desktop/content_policy.hpp"
#include "desktop/embedded_files.hpp"
#include "desktop/win32/dpi_scaling.hpp"
#include "desktop/win32/page_messages.hpp"
#include "desktop/win32/resource_response.hpp"
#include "desktop/win32/startup_requirements.hpp"

namespace lockmere::desktop::win32 {
namespace {

// Has no path: the tests append one that starts with a slash, and the bare origin is among the
// sources refused below.
const std::string kOrigin(kAppOrigin);

TEST(DpiScaling, ScalesLogicalPixelsToTheMonitorRoundingHalvesUp) {
  struct Case {
    int logical;
    unsigned dpi;
    int pixels;
  };
  // The expected value is logical * dpi / 96: 720 at 168 gives 1260, and 1 at 144 gives 1.5,
  // rounded to 2. Halves move away from zero, so -3 at 144 is -4.5 and becomes -5. A DPI of 0
  // leaves the size unchanged, as 96 does.
  const Case cases[] = {
      {1040, 96, 1040}, {1040, 120, 1300}, {1040, 144, 1560}, {720, 168, 1260},
      {820, 120, 1025}, {620, 120, 775},   {1, 144, 2},       {3, 120, 4},
      {5, 120, 6},      {1040, 0, 1040},   {0, 192, 0},       {-3, 144, -5},
      {820, 480, 4100}, {2000000, 480, 10000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_for_dpi(c.logical, c.dpi), c.pixels) << c.logical << " at " << c.dpi;
  }
  // Width and height are scaled separately, here 1040 by 720 times 1.5. The parentheses around
  // PixelSize keep the preprocessor from reading the comma in the braces as one between macro
  // arguments.
  EXPECT_EQ(scale_for_dpi(kInitialClientSize, 144), (PixelSize{1560, 1080}));
  EXPECT_EQ(scale_for_dpi(kMinimumClientSize, 120), (PixelSize{1025, 775}));
}

TEST(PageMessages, SplitsTheCallNumberFromTheBridgeMessage) {
  // The first newline ends the call number. The one inside the JSON is a backslash and an n, so it
  // must reach the body unchanged.
  std::string text = "42\n{\"op\":\"getVersion\",\"text\":\"a\\nb\"}";
  auto message = read_page_message(text, kOrigin + "/index.html");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->id, 42u);
  EXPECT_EQ(message->body, "{\"op\":\"getVersion\",\"text\":\"a\\nb\"}");
  // The caller's string is emptied on success too, not only when the message is refused.
  EXPECT_TRUE(text.empty());
}

TEST(PageMessages, AnswersOnlyTheApplicationsOwnPageAndWipesTheText) {
  // Several of these begin with the real origin, so a plain prefix comparison would let them
  // through. In the one with the @, everything before that sign is user information and the host
  // is what follows.
  for (const std::string& source :
       {std::string(""), std::string("about:blank"), kOrigin, kOrigin + ".evil/index.html",
        kOrigin + "@evil/", std::string("https://lockmere.app/"),
        std::string("file:///C:/index.html"), std::string("app://localhost.example/")}) {
    std::string text = "1\n{\"op\":\"invoke\",\"name\":\"encrypt_file\",\"args\":{\"password\":\"s3cret\"}}";
    // The address and capacity are noted before the call because the string is empty afterwards,
    // while its old bytes could still be in the buffer. Searching the whole capacity shows they
    // were overwritten and not just cut off by a length of zero. This needs read_page_message to
    // wipe in place and keep the buffer allocated.
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    auto message = read_page_message(text, source);
    ASSERT_FALSE(message) << source;
    EXPECT_EQ(message.error(), "The bridge only answers the application's own page");
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(buffer, capacity).find("s3cret"), std::string::npos) << source;
  }
}

TEST(PageMessages, RefusesTextsWithoutAUsableCallNumber) {
  // The source used below is acceptable, so each refusal comes from the text: no newline, nothing
  // before it, or something other than plain digits, such as a sign, a fraction or a leading
  // space. The last number is too large for 64 bits and must be refused, not wrapped round.
  for (const std::string& bad :
       {std::string(""), std::string("{\"op\":\"getVersion\"}"), std::string("\n{}"),
        std::string("x\n{}"), std::string("-1\n{}"), std::string("1.5\n{}"),
        std::string(" 1\n{}"), std::string("99999999999999999999999\n{}")}) {
    std::string text = bad;
    auto message = read_page_message(text, kOrigin + "/");
    ASSERT_FALSE(message) << bad;
    EXPECT_EQ(message.error(), "Malformed bridge message: missing the call number");
    EXPECT_TRUE(text.empty());
  }
}

TEST(PageMessages, RepliesCarryTheCallNumber) {
  EXPECT_EQ(page_reply(7, R"({"ok":null})"), "7\n{\"ok\":null}");
  // The largest unsigned 64-bit number: it would come out changed if the reply passed it through a
  // signed type or a double.
  EXPECT_EQ(page_reply(18446744073709551615u, R"({"err":"x"})"),
            "18446744073709551615\n{\"err\":\"x\"}");
}

// The page as built into the program.
class PageFiles : public ::testing::Test {
 protected:
  // Passes the full address, origin included, because respond_to_request checks the origin as well
  // as the path.
  ResourceResponse get(const std::string& path, const char* method = "GET") {
    return respond_to_request(embedded_page_files(), kOrigin + path, method);
  }
  static std::string header(const ResourceResponse& response, const std::string& name) {
    // The added line breaks let the first and last headers be found like those in between.
    // Searching from a line break also keeps a name from matching the tail of a longer one.
    const std::string lines = "\r\n" + response.headers + "\r\n";
    const std::size_t at = lines.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // The 4 skips the line break before the name and the colon and space after it: for
    // Content-Type, 12 characters long, the value starts 16 after the match. An absent header
    // gives an empty string.
    const std::size_t start = at + name.size() + 4;
    return lines.substr(start, lines.find("\r\n", start) - start);
  }
};

TEST_F(PageFiles, ServesTheStartPageWithTheSameHeadersAsTheLinuxShell) {
  // The query and the fragment must not take part in the file lookup, so all three addresses give
  // the start page.
  for (const char* path : {"/", "/index.html", "/index.html?x=1#top"}) {
    const ResourceResponse page = get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.reason, "OK");
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(page, "Content-Security-Policy"), content_security_policy());
    EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(page, "Cache-Control"), "no-store");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
  }
}

TEST_F(PageFiles, ServesEveryEmbeddedFileWithItsTypeAndBytes) {
  // Guards against an empty or nearly empty table, with which the loop below would pass without
  // checking much.
  ASSERT_GE(embedded_page_files().size(), 3u);
  for (const EmbeddedFile& file : embedded_page_files()) {
    const ResourceResponse response = get(std::string(file.path));
    EXPECT_EQ(response.status, 200) << file.path;
    EXPECT_EQ(response.body.size(), file.size) << file.path;
    if (file.path.ends_with(".js")) {
      EXPECT_EQ(header(response, "Content-Type"), "text/javascript; charset=utf-8");
    }
    if (file.path.ends_with(".css")) {
      EXPECT_EQ(header(response, "Content-Type"), "text/css; charset=utf-8");
    }
  }
}

TEST_F(PageFiles, AnswersWhatItCannotServeWithAnErrorStatus) {
  EXPECT_EQ(get("/missing.js").status, 404);
  EXPECT_EQ(get("/assets/").status, 404);
  EXPECT_EQ(get("/../index.html").status, 404);
  EXPECT_EQ(get("/index.html", "POST").status, 405);
  // The path exists, but the host only begins like the application's, so the answer is the same
  // 404 as for an unknown file.
  EXPECT_EQ(respond_to_request(embedded_page_files(), kOrigin + ".evil/index.html", "GET").status,
            404);
  EXPECT_EQ(respond_to_request(embedded_page_files(), "https://lockmere.app/index.html", "GET").status,
            404);
  const ResourceResponse missing = get("/missing.js");
  // Error answers carry the content policy too.
  EXPECT_EQ(header(missing, "Content-Security-Policy"), content_security_policy());
  // HEAD gets the status of the matching GET, but no body.
  const ResourceResponse head = get("/index.html", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

TEST(StartupRequirements, TheMessageNamesTheMissingPartAndHowToGetIt) {
  const std::wstring loader =
      missing_part_message(MissingPart::loader, L"C:\\Program Files\\Lockmere", L"");
  EXPECT_NE(loader.find(L"WebView2Loader.dll is missing or damaged"), std::wstring::npos);
  EXPECT_NE(loader.find(L"C:\\Program Files\\Lockmere"), std::wstring::npos);
  EXPECT_NE(loader.find(L"Install Lockmere again"), std::wstring::npos);
  // Each message names only its own missing part, so the user is not sent to install the wrong
  // thing. The runtime case makes the opposite check at its end.
  EXPECT_EQ(loader.find(L"Runtime"), std::wstring::npos);

  const std::wstring runtime =
      missing_part_message(MissingPart::runtime, L"C:\\x", L"The system cannot find the file specified.");
  EXPECT_NE(runtime.find(L"WebView2 Runtime is not installed"), std::wstring::npos);
  EXPECT_NE(runtime.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::wstring::npos);
  // The system's own reason, the third argument, is added in parentheses.
  EXPECT_NE(runtime.find(L"(The system cannot find the file specified.)"), std::wstring::npos);
  EXPECT_EQ(runtime.find(L"WebView2Loader.dll"), std::wstring::npos);
}

}  // namespace
}  // namespace lockmere::desktop::win32
