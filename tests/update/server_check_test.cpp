// The whole release check against real HTTPS servers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "update/check.hpp"
#include "update/manifest_server.hpp"

namespace lockmere::update {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Proxies set for the machine must not catch loopback traffic or the shipped check's
// address; the test that wants a proxy sets its own.
void clear_proxy_settings() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

class ServerCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clear_proxy_settings();
    server_ = std::make_unique<test::ManifestServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The check as shipped, with its limits, but aimed at the test server and trusting its
  // authority.
  static Result<UpdateManifest> check(const std::string& path, HttpLimits limits = {}) {
    return check_url(server_->url(path), limits);
  }
  static Result<UpdateManifest> check_url(const std::string& url, HttpLimits limits = {}) {
    HttpGetRequest request;
    request.url = url;
    request.ca_file = server_->ca_file();
    request.limits = limits;
    return check_for_update_at(request);
  }

  // The shipped limits with short times, so that a stalled server is given up on soon.
  static HttpLimits short_times() {
    HttpLimits limits;
    limits.connect_timeout = std::chrono::milliseconds(800);
    limits.total_time = std::chrono::milliseconds(1500);
    return limits;
  }

  static std::unique_ptr<test::ManifestServer> server_;
};

std::unique_ptr<test::ManifestServer> ServerCheck::server_;

TEST_F(ServerCheck, ReadsTheManifestAndWritesItForThePage) {
  const auto manifest = check("/releases/latest-json/");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(to_json(*manifest).dump(),
            R"({"version":"1.0.3","notes":"Fixes","pub_date":"2025-03-07T10:00:00Z",)"
            R"("importance":"security"})");
}

TEST_F(ServerCheck, FollowsARedirectToAnotherServer) {
  const auto manifest = check("/moved");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "1.0.3");
}

TEST_F(ServerCheck, ReportsErrorStatusWithItsReasonPhrase) {
  EXPECT_EQ(check("/missing").error(), "Update server returned 404 Not Found.");
  EXPECT_EQ(check("/busy").error(), "Update server returned 503 Service Unavailable.");
}

TEST_F(ServerCheck, ByteOrderMarksOverrideTheDeclaredCharset) {
  for (const char* path : {"/utf16", "/utf8-bom"}) {
    const auto manifest = check(path);
    ASSERT_TRUE(manifest) << path << ": " << manifest.error();
    EXPECT_EQ(manifest->version, "1.0.3") << path;
    EXPECT_EQ(manifest->importance, "security") << path;
  }
}

TEST_F(ServerCheck, FindsTheManifestInAnHtmlPage) {
  const auto manifest = check("/page");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "1.0.4");
  EXPECT_EQ(manifest->notes, "Caf\xC3\xA9 fixes");  // decoded from windows-1252
  EXPECT_EQ(manifest->pub_date, std::nullopt);
}

TEST_F(ServerCheck, RefusesAServerCertificateNoTrustedAuthoritySigned) {
  const auto manifest = check_url(server_->untrusted_url("/releases/latest-json/"));
  ASSERT_FALSE(manifest) << manifest->version;
  EXPECT_THAT(manifest.error(), StartsWith("Could not reach update server: "));
  EXPECT_THAT(manifest.error(), HasSubstr("certificate"));
}

TEST_F(ServerCheck, BodyCutShortIsAReadFailure) {
  EXPECT_EQ(check("/truncated").error(),
            "Could not read update response: transfer closed with 990 bytes remaining to read");
}

TEST_F(ServerCheck, RedirectsEndAtTheLimitOfFive) {
  EXPECT_EQ(check("/loop").error(),
            "Could not reach update server: Maximum (5) redirects followed");
  const auto five = check("/hops/5");
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->version, "1.0.3");
  EXPECT_EQ(check("/hops/6").error(),
            "Could not reach update server: Maximum (5) redirects followed");
}

// The plain-HTTP server behind the redirect serves the manifest: only the refusal to
// follow the redirect keeps the check from reading it.
TEST_F(ServerCheck, NeverFollowsARedirectToPlainHttp) {
  const auto manifest = check("/to-plain-http");
  ASSERT_FALSE(manifest) << manifest->version;
  EXPECT_THAT(manifest.error(), StartsWith("Could not reach update server: "));
  EXPECT_THAT(manifest.error(), HasSubstr("http"));
}

TEST_F(ServerCheck, RefusesAPlainHttpAddress) {
  const std::string https = server_->url("/releases/latest-json/");
  const auto manifest = check_url("http" + https.substr(5));
  ASSERT_FALSE(manifest) << manifest->version;
  EXPECT_THAT(manifest.error(), StartsWith("Could not reach update server: "));
}

TEST_F(ServerCheck, BodyIsCappedAtOneMebibyte) {
  const auto at_limit = check("/at-limit");
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->version, "1.0.3");
  const std::string refused =
      "Could not read update response: the response is longer than 1048576 bytes";
  EXPECT_EQ(check("/over-limit").error(), refused);
  EXPECT_EQ(check("/over-limit-unannounced").error(), refused);
}

// Short limits set by the test; what is checked is how the check ends, not how long it took.
TEST_F(ServerCheck, AServerThatStallsIsGivenUpOn) {
  const auto silent = check("/stall", short_times());
  ASSERT_FALSE(silent) << silent->version;
  EXPECT_THAT(silent.error(), StartsWith("Could not reach update server: "));
  EXPECT_THAT(silent.error(), HasSubstr("timed out"));

  const auto cut = check("/stall-in-body", short_times());
  ASSERT_FALSE(cut) << cut->version;
  EXPECT_THAT(cut.error(), StartsWith("Could not read update response: "));
  EXPECT_THAT(cut.error(), HasSubstr("timed out"));
}

// A local TCP port that refuses connections for as long as this object lives: it is bound,
// so nothing else gets it, but never listens.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A port that takes connections but never answers the TLS handshake: the connect time-out
// ends the check.
TEST_F(ServerCheck, AHandshakeThatNeverComesIsGivenUpOn) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes connections; nobody speaks
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  HttpLimits limits = short_times();
  limits.total_time = std::chrono::seconds(30);  // only the connect time-out can end it
  const auto manifest = check_url("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                                      "/releases/latest-json/",
                                  limits);
  close(listener);
  ASSERT_FALSE(manifest) << manifest->version;
  EXPECT_THAT(manifest.error(), StartsWith("Could not reach update server: "));
  EXPECT_THAT(manifest.error(), ContainsRegex("timed out|timeout"));
}

// The shipped check goes to its compiled-in address through the proxy the environment
// names; a proxy that refuses connections shows that without touching the internet.
TEST(ShippedCheck, UsesTheEnvironmentsProxy) {
  clear_proxy_settings();
  const RefusingPort proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  setenv("https_proxy", proxy_url.c_str(), 1);
  const auto manifest = check_for_update();
  unsetenv("https_proxy");
  ASSERT_FALSE(manifest) << manifest->version;
  EXPECT_THAT(manifest.error(), StartsWith("Could not reach update server: "));
  EXPECT_THAT(manifest.error(), HasSubstr("127.0.0.1 port " + std::to_string(proxy.port())));
}

}  // namespace
}  // namespace lockmere::update
