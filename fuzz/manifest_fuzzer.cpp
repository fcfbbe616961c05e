// The release-manifest reader over a whole received response: status, content type and
// body. Input layout: two bytes for the status (big-endian), one byte for the content
// type's length (255: no Content-Type header), the content type, then the body.
// Every manifest it accepts must turn into the JSON the page receives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/check.hpp"
#include "update/manifest_reader.hpp"
#include "update/update.hpp"

namespace {

using namespace lockmere::update;

constexpr std::uint8_t kNoContentType = 255;

void check_manifest(const lockmere::Result<UpdateManifest>& manifest) {
  if (!manifest) {
    LOCKMERE_FUZZ_CHECK(!manifest.error().empty());
    return;
  }
  // The page receives the manifest as JSON text; dump() throws on text that is not UTF-8.
  const std::string json = to_json(*manifest).dump();
  LOCKMERE_FUZZ_CHECK(!json.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  HttpGetResponse response;
  response.status = long{data[0]} << 8 | long{data[1]};
  std::size_t at = 3;
  if (data[2] != kNoContentType) {
    const std::size_t length = std::min<std::size_t>(data[2], size - at);
    response.content_type = std::string(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  response.body = std::string(reinterpret_cast<const char*>(data + at), size - at);

  check_manifest(manifest_from_response(response));
  check_manifest(read_update_manifest(response.body));
  return 0;
}
