/*
 * Turns a request path into a servable file: lookup in the embedded table, a content type from the
 * extension, and Brotli decompression checked against the recorded size.
 */
#include "desktop/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace lockmere::desktop {

const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path) {
  // Without either mark the whole path is kept; "/?a=1" is cut to "/" and so becomes "/index.html"
  // below.
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  auto found = std::find_if(files.begin(), files.end(),
                            [path](const EmbeddedFile& file) { return file.path == path; });
  // Points into the caller's span, so it is valid only as long as those entries are.
  return found == files.end() ? nullptr : &*found;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The dot is part of the match, so "app.mjs" does not match ".js"; case counts, so "A.PNG"
    // gets the fallback type.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

Result<PageAsset> unpack_page_file(const EmbeddedFile& file) {
  PageAsset asset{std::string(content_type_for(file.path)), std::string(file.size, '\0')};
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a stream
  // that unpacks to fewer bytes is caught below.
  size_t decoded = file.size;
  BrotliDecoderResult result =
      BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                              reinterpret_cast<uint8_t*>(asset.bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return fail("The embedded file " + std::string(file.path) + " is damaged");
  }
  return asset;
}

}  // namespace lockmere::desktop
