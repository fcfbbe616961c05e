#pragma once

// Looks up and unpacks the page files served at the application's own origin.

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "desktop/embedded_files.hpp"

namespace lockmere::desktop {

// One file ready to be served.
struct PageAsset {
  std::string content_type;
  std::string bytes;
};

// The embedded file for a request path ("/" means "/index.html"; a query or fragment is
// ignored), or nullptr when there is none.
const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path);

// The Content-Type header value for a file name, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// Decompresses one embedded file. Fails when the stored bytes are damaged.
Result<PageAsset> unpack_page_file(const EmbeddedFile& file);

}  // namespace lockmere::desktop
