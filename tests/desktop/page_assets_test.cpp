/*
 * Checks how embedded, Brotli-packed page files are found, unpacked and labelled. A request path
 * selects an entry in a table, and unpacking that entry yields its bytes and content type, or an
 * error when the data does not match the recorded size. The page's security policy is checked here
 * too.
 */
#include "desktop/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/content_policy.hpp"

namespace lockmere::desktop {
namespace {

std::vector<unsigned char> brotli(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(PageAssets, FindsFilesByRequestPath) {
  const auto index = brotli("<!doctype html>");
  const auto script = brotli("console.log(1)");
  const EmbeddedFile files[] = {
      {"/index.html", index, 15},
      {"/assets/index-3f2a.js", script, 14},
  };
  // The result points at the table's own entry. "/" stands for /index.html, and a query or
  // fragment is cut off before matching.
  EXPECT_EQ(find_page_file(files, "/"), &files[0]);
  EXPECT_EQ(find_page_file(files, "/index.html?v=1"), &files[0]);
  EXPECT_EQ(find_page_file(files, "/assets/index-3f2a.js#x"), &files[1]);
  EXPECT_EQ(find_page_file(files, "/assets/"), nullptr);
  // Dot segments are not resolved: the path is compared as it stands, so it matches no entry.
  EXPECT_EQ(find_page_file(files, "/assets/../index.html"), nullptr);
  EXPECT_EQ(find_page_file(files, "index.html"), nullptr);

  auto page = unpack_page_file(files[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, "<!doctype html>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

TEST(PageAssets, ReportsDamagedFiles) {
  auto packed = brotli("body { color: red }");
  // The packed data is intact and unpacks to 19 bytes; only the recorded size of 5 disagrees.
  const EmbeddedFile wrong_size{"/assets/a.css", packed, 5};
  EXPECT_EQ(unpack_page_file(wrong_size).error(), "The embedded file /assets/a.css is damaged");
  // Now the recorded size is right but half the stream is gone, so decompression itself has to
  // fail.
  packed.resize(packed.size() / 2);
  const EmbeddedFile truncated{"/assets/a.css", packed, 19};
  EXPECT_FALSE(unpack_page_file(truncated));
}

TEST(PageAssets, ContentTypesAndPolicy) {
  EXPECT_EQ(content_type_for("/assets/index-1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-1.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/unknown.bin"), "application/octet-stream");
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; connect-src 'self' https://lockmere.app; script-src 'self'; "
            "style-src 'self'; img-src 'self'; font-src 'self'; object-src 'none'; "
            "base-uri 'none'; frame-ancestors 'none'");
}

}  // namespace
}  // namespace lockmere::desktop
