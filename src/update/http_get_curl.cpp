#include "update/http_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <string_view>

namespace lockmere::update {
namespace {

// libcurl wants its global set-up done once before any handle exists; a function-local
// static gives that without a data race.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyHandleCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleCleanup>;

std::string_view trim_header_white_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool header_name_is(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// What the header callback has seen of the latest response head. A followed redirect or an
// interim 1xx answer is followed by another head, so only the latest one counts.
struct ResponseHead {
  long status = 0;
  bool has_location = false;
  bool complete = false;
  std::optional<std::string> content_type;

  // libcurl follows a redirect status that carries a Location, so no body of it is read.
  bool is_final() const {
    const bool interim = status < 200;
    const bool redirect = status >= 300 && status < 400 && has_location;
    return complete && !interim && !redirect;
  }
};

struct Transfer {
  ResponseHead head;
  std::string body;
  std::size_t max_body = 0;
  bool body_too_large = false;
};

void read_header_line(ResponseHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    head = ResponseHead{};
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      const char* digits = line.data() + space + 1;
      std::from_chars(digits, line.data() + line.size(), head.status);
    }
    return;
  }
  if (head.complete) return;  // trailers after a chunked body
  if (trim_header_white_space(line).empty()) {
    head.complete = true;
    return;
  }
  if (header_name_is(line, "content-type")) {
    if (!head.content_type) {
      head.content_type = std::string(trim_header_white_space(line.substr(line.find(':') + 1)));
    }
  } else if (header_name_is(line, "location")) {
    head.has_location = true;
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Only the body of the last response is the answer; a redirect's own body is not.
  if (line.starts_with("HTTP/")) transfer.body.clear();
  read_header_line(transfer.head, line);
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (size * count > transfer.max_body - transfer.body.size()) {
    transfer.body_too_large = true;
    return 0;
  }
  try {
    transfer.body.append(data, size * count);
  } catch (const std::exception&) {
    return 0;  // libcurl turns a short count into a write error
  }
  return size * count;
}

std::string describe(CURLcode code, const char* details) {
  if (details[0] != '\0') return details;
  return curl_easy_strerror(code);
}

}  // namespace

Result<HttpGetResponse> http_get(const HttpGetRequest& request) {
  if (!curl_ready()) return fail("the HTTP client could not be initialised");
  const EasyHandle handle(curl_easy_init());
  if (!handle) return fail("the HTTP client could not be created");

  char details[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.max_body = request.limits.max_body_bytes;
  CURL* const curl = handle.get();
  // libcurl's defaults are kept where they serve: proxies from the environment, the
  // system's certificate store with peer and host verification. Only HTTPS is spoken, also
  // where a redirect leads; redirects, time and body length are bounded. Signals are off
  // because the check runs off the main thread.
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, details);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, request.limits.max_redirects);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total_time.count()));
  set(CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the server's response head; keep it out of ours.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  const std::string ca_file = request.ca_file ? request.ca_file->string() : std::string();
  if (request.ca_file) set(CURLOPT_CAINFO, ca_file.c_str());
  if (code != CURLE_OK) return fail(describe(code, details));

  code = curl_easy_perform(curl);
  if (code != CURLE_OK && !transfer.head.is_final()) return fail(describe(code, details));

  HttpGetResponse response;
  response.status = transfer.head.status;
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  } else if (transfer.body_too_large) {
    response.body_error = body_too_large_text(request.limits.max_body_bytes);
  } else {
    response.body_error = describe(code, details);
  }
  response.content_type = std::move(transfer.head.content_type);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace lockmere::update
