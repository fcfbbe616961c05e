/*
 * Turns a request for an address into a status, headers and body, checking the origin first, then
 * the method, then the file. Errors carry the same security headers as pages, with the reason as
 * their plain text body.
 */
#include "desktop/win32/resource_response.hpp"

#include "desktop/content_policy.hpp"
#include "desktop/page_assets.hpp"

namespace lockmere::desktop::win32 {
namespace {

std::string headers_for(std::string_view content_type) {
  return "Content-Type: " + std::string(content_type) +
         "\r\nContent-Security-Policy: " + content_security_policy() +
         "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
}

ResourceResponse plain_error(int status, std::string_view reason) {
  return {status, std::string(reason), headers_for("text/plain; charset=utf-8"),
          std::string(reason)};
}

}  // namespace

ResourceResponse respond_to_request(std::span<const EmbeddedFile> files, std::string_view uri,
                                    std::string_view method) {
  // Only the one origin exists; its addresses are "{origin}/{path}".
  if (!is_app_origin(uri)) return plain_error(404, "Not Found");
  if (method != "GET" && method != "HEAD") return plain_error(405, "Method Not Allowed");
  // The origin check above must come first, since this cuts by length alone.
  const std::string_view path = uri.substr(kAppOrigin.size());
  const EmbeddedFile* file = find_page_file(files, path);
  if (file == nullptr) return plain_error(404, "Not Found");
  auto asset = unpack_page_file(*file);
  if (!asset) return plain_error(500, "Internal Server Error");
  ResourceResponse response{200, "OK", headers_for(asset->content_type), {}};
  // HEAD answers with the status and headers of GET but no body; the file is unpacked either way,
  // because its content type comes from there.
  if (method == "GET") response.body = std::move(asset->bytes);
  return response;
}

}  // namespace lockmere::desktop::win32
