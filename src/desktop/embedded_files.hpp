#pragma once

// Files built into the executable by lockmere-embed at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace lockmere::desktop {

struct EmbeddedFile {
  std::string_view path;                  // URL path, e.g. "/index.html"
  std::span<const unsigned char> brotli;  // the file's bytes, Brotli-compressed
  std::size_t size;                       // the size once decompressed
};

// The page build: "/index.html" and the hashed files under "/assets/".
std::span<const EmbeddedFile> embedded_page_files();

// The window icon (PNG, 128 pixels square).
std::span<const unsigned char> window_icon_png();

}  // namespace lockmere::desktop
