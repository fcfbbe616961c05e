/*
 * Answers the web view's requests under the application's scheme from the files built into the
 * executable. register_app_scheme attaches serve to a web context; for each request serve checks
 * the origin, looks up the path, unpacks the file and finishes the request once, with a response
 * or an error. It keeps no state between requests.
 */
#include "desktop/gtk/app_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "desktop/content_policy.hpp"
#include "desktop/embedded_files.hpp"
#include "desktop/page_assets.hpp"

namespace lockmere::desktop {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the one host exists; anything else under the scheme is another origin.
  if (!is_app_origin(uri)) return finish_not_found(request, uri);

  const EmbeddedFile* file =
      find_page_file(embedded_page_files(), webkit_uri_scheme_request_get_path(request));
  if (file == nullptr) return finish_not_found(request, uri);
  auto asset = unpack_page_file(*file);
  // A file that exists but cannot be unpacked fails with G_IO_ERROR_FAILED, which keeps it
  // distinct from an unknown path.
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  // The stream keeps the bytes alive until WebKit has read them.
  auto* bytes = new std::string(std::move(asset->bytes));
  // The destroy callback is empty because the string is owned by the object data attached next;
  // freeing it here too would delete it twice.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "lockmere-bytes", bytes,
                         [](gpointer data) { delete static_cast<std::string*>(data); });

  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  // WebKit gets the bare media type here, the header below the full value: "text/html;
  // charset=utf-8" is cut to "text/html". Without a semicolon, find gives npos and substr keeps
  // everything.
  const std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds the response and the response holds the stream, so only this function's own
  // references are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // CORS requests to a custom scheme are allowed only once it is registered for them.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lockmere::desktop
