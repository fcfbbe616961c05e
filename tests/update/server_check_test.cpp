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

  // The check as shipped, but aimed at the test server and trusting its authority. The
  // time-out only keeps a broken test from hanging; the shipped check has none.
  static Result<UpdateManifest> check(const std::string& path) {
    return check_url(server_->url(path));
  }
  static Result<UpdateManifest> check_url(const std::string& url) {
    HttpGetRequest request;
    request.url = url;
    request.ca_file = server_->ca_file();
    request.timeout = std::chrono::seconds(30);
    return check_for_update_at(request);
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

TEST_F(ServerCheck, RedirectLoopEndsAtTheRedirectLimit) {
  EXPECT_EQ(check("/loop").error(),
            "Could not reach update server: Maximum (30) redirects followed");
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
