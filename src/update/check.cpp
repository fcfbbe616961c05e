/*
 * Fetches the update manifest and reads it, stopping at the first step that fails. The response
 * passes through the status check, decoding, extraction and parsing in that order. The error text
 * tells which of these steps gave up.
 */
#include "update/check.hpp"

#include <string>

#include "app/config.hpp"
#include "update/body_decoding.hpp"
#include "update/extract.hpp"
#include "update/http_status.hpp"
#include "update/manifest_reader.hpp"

namespace lockmere::update {

Result<UpdateManifest> manifest_from_response(const HttpGetResponse& response) {
  // Tested before body_error, so a 404 whose body also broke off is reported by its status.
  if (response.status < 200 || response.status > 299) {
    return fail("Update server returned " + status_text(response.status) + ".");
  }
  if (response.body_error) return fail("Could not read update response: " + *response.body_error);

  std::optional<std::string_view> content_type;
  if (response.content_type) content_type = *response.content_type;
  const Result<std::string> text = decode_response_body(response.body, content_type);
  if (!text) return fail("Could not read update response: " + text.error());

  const Result<std::string> manifest_text = extract_manifest_json(*text);
  // Passed on without a prefix, since the extraction errors are already full sentences.
  if (!manifest_text) return fail(manifest_text.error());

  // A manifest cut from an HTML page may still have &quot; in place of its quotes, which is not
  // valid JSON, so unescaping has to come before the reader.
  Result<UpdateManifest> manifest = read_update_manifest(unescape_html_entities(*manifest_text));
  if (!manifest) return fail("Could not parse update manifest: " + manifest.error());
  return manifest;
}

Result<UpdateManifest> check_for_update_at(const HttpGetRequest& request) {
  const Result<HttpGetResponse> response = http_get(request);
  if (!response) return fail("Could not reach update server: " + response.error());
  return manifest_from_response(*response);
}

Result<UpdateManifest> check_for_update() {
  HttpGetRequest request;
  request.url = std::string(config::kUpdateManifestUrl);
  return check_for_update_at(request);
}

}  // namespace lockmere::update
