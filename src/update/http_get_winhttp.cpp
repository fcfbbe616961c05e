// The release check's GET on Windows: WinHTTP, as Windows software normally fetches over
// HTTPS, with the system's certificate store and the user's proxy settings. Extra trust
// anchors (tests only) are checked against the server's chain after the handshake.

// windows.h must come before the other Windows headers.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"
#include "update/http_get.hpp"

namespace lockmere::update {
namespace {

struct InternetClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

// CertFreeCertificateContext drops one reference, so a Certificate must hold a context whose
// reference this code owns, and nothing else may free it.
struct CertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Flag 0 closes the store without forcing it: memory still needed by certificate contexts taken
// from it stays until those are freed.
struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

struct ChainEngineFree {
  void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};
using ChainEngine = std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, ChainEngineFree>;

struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Call this straight after the failed API call, since a later call may overwrite the thread's
// error code. In "return fail(last_error())" the text is built before the local handles are
// closed, so their clean-up cannot disturb it.
std::string last_error() {
  return platform::last_win32_error();
}

// Reads one header in two calls, the first only to learn the size. A header the response does not
// have gives nullopt, as does a failed read.
std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  // The sizing call has no buffer and so is expected to fail with this one error; another error,
  // such as a missing header, means there is nothing to read.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // Sizes are in bytes, and the first one counts the terminating null while the one after a
  // successful read does not. For "text/html" that is 20 bytes, so 10 characters are allocated,
  // then 18 bytes, so the value is cut to 9.
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Loads every certificate of a PEM file into an in-memory store.
Result<Store> load_anchors(const std::filesystem::path& pem_file) {
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return fail(last_error());
  HANDLE file = CreateFileW(pem_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_error());
  std::string pem;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) pem.append(buffer, got);
  CloseHandle(file);
  const std::string_view begin = "-----BEGIN CERTIFICATE-----";
  const std::string_view end = "-----END CERTIFICATE-----";
  // Takes the certificate blocks one by one, markers included, and ignores text between them. A
  // block without its end marker stops the loop, and the certificates before it stay in the store.
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD der_size = 0;
    // Called without an output buffer, this only reports the decoded length; the second call below
    // fills the vector. CRYPT_STRING_BASE64HEADER expects the marker lines, which is why they were
    // kept in the block.
    CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                         nullptr, &der_size, nullptr, nullptr);
    std::vector<BYTE> der(der_size);
    // One block that cannot be decoded or added fails the whole file, so the caller never works
    // with part of its anchors.
    if (der_size == 0 ||
        !CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &der_size, nullptr, nullptr) ||
        !CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), der_size,
                                          CERT_STORE_ADD_ALWAYS, nullptr))
      return fail("the trust anchor file could not be read");
    // Searching on from the end marker moves past this block; without it the same begin marker
    // would be found for ever.
    at = stop;
  }
  return store;
}

// With the system's verification turned off for this request, the server's chain must end
// in one of the given anchors and name the host.
Status verify_against(HINTERNET request, const std::filesystem::path& pem_file,
                      const std::wstring& host) {
  Result<Store> anchors = load_anchors(pem_file);
  if (!anchors) return fail(anchors.error());
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  // WinHTTP hands out a certificate context that the caller must free, so it goes into its owner
  // right after the call. The certificate exists only once the handshake is done, hence the call
  // after the response has arrived.
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size))
    return fail(last_error());
  const Certificate server(raw);

  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof config;
  // An exclusive root store makes this engine accept only these anchors as chain ends; the
  // system's own roots do not count here.
  config.hExclusiveRoot = anchors->get();
  HCERTCHAINENGINE raw_engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &raw_engine)) return fail(last_error());
  const ChainEngine engine(raw_engine);

  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
  // The server certificate's own store is passed along because it holds the intermediates the
  // server sent. Success here means only that a chain was built; whether it is acceptable is
  // decided by the policy check below.
  if (!CertGetCertificateChain(engine.get(), server.get(), nullptr, server->hCertStore, &chain_para,
                               0, nullptr, &raw_chain))
    return fail(last_error());
  const Chain chain(raw_chain);

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The field is a non-const pointer, hence the cast. The host string is not copied here and has
  // to outlive the policy call.
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value says whether the check could be carried out, and the verdict is in
  // status.dwError. Both must be tested: an untrusted root or a wrong host name still returns
  // true.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return fail(last_error());
  if (status.dwError != 0) return fail(platform::win32_error_text(status.dwError));
  return {};
}

}  // namespace

Result<HttpGetResponse> http_get(const HttpGetRequest& request) {
  const std::wstring url = platform::to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into the url string instead of a copy.
  // The parts are therefore not null-terminated and are valid only while url lives, so they are
  // copied with their lengths. Path "/a" and extra "?b=1" join to the target "/a?b=1".
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(last_error());
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // Only HTTPS is spoken; redirects are held to it below.
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail("the address is not an HTTPS address");
  const HttpLimits& limits = request.limits;
  const ULONGLONG started = GetTickCount64();
  // Milliseconds left of the total time, measured from the start of the request. With 60000
  // allowed and 45000 spent it gives 15000; from 60000 on it gives 0, because the unsigned
  // subtraction would otherwise wrap to a huge number.
  const auto remaining_ms = [&]() -> int {
    const ULONGLONG spent = GetTickCount64() - started;
    const auto total = static_cast<ULONGLONG>(limits.total_time.count());
    return spent >= total ? 0 : static_cast<int>(total - spent);
  };

  // The user's proxy settings, as the system resolves them for this address.
  Internet session(WinHttpOpen(L"Lockmere", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // Systems that do not know the automatic proxy mode refuse the first open, so the older default
  // mode is tried before giving up.
  if (!session)
    session.reset(WinHttpOpen(L"Lockmere", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(last_error());
  // WinHTTP bounds each step on its own; the whole transfer is bounded by giving every
  // later wait only the time that is left.
  const int connect_ms = static_cast<int>(limits.connect_timeout.count());
  const int total_ms = static_cast<int>(limits.total_time.count());
  // The four values are for name lookup, connecting, sending and receiving, in that order. The
  // receive value is replaced before each body read below.
  if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, total_ms, total_ms))
    return fail(last_error());
  // The three handles are declared from session to request, so they close in reverse order, the
  // request first and the session last.
  const Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(last_error());
  const Internet get(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
  if (!get) return fail(last_error());
  // These options act on the request handle and have to be set before it is sent, since redirects
  // are followed while the response is being received.
  DWORD redirect_policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  DWORD max_redirects = static_cast<DWORD>(limits.max_redirects);
  if (!WinHttpSetOption(get.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirect_policy,
                        sizeof redirect_policy) ||
      !WinHttpSetOption(get.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                        sizeof max_redirects))
    return fail(last_error());
  if (request.ca_file) {
    // Extra anchors replace the system's judgement of the chain; checked below instead.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(get.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  if (!WinHttpSendRequest(get.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0))
    return fail(last_error());
  if (!WinHttpReceiveResponse(get.get(), nullptr)) return fail(last_error());
  if (request.ca_file) {
    // Runs before the status, headers or body are read, so a server that fails the check yields an
    // error and no response.
    if (Status trusted = verify_against(get.get(), *request.ca_file, host); !trusted)
      return fail("the server certificate was not trusted: " + trusted.error());
  }

  HttpGetResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER makes WinHTTP write the code as a DWORD instead of text, which is
  // why a plain integer is passed as the buffer.
  if (!WinHttpQueryHeaders(get.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(last_error());
  response.status = static_cast<long>(status);
  // A redirect WinHTTP did not follow (to plain HTTP) comes back as the answer itself.
  if (status >= 300 && status < 400 && query_header(get.get(), WINHTTP_QUERY_LOCATION))
    return fail("the server redirected to an address that is not HTTPS");
  if (auto type = query_header(get.get(), WINHTTP_QUERY_CONTENT_TYPE))
    response.content_type = platform::to_utf8(*type);

  char buffer[16 * 1024];
  // The response head has arrived by now, so a failure from here on is stored in body_error and
  // the response is still returned, with the status and the bytes read so far.
  for (;;) {
    int left = remaining_ms();
    if (left == 0 || !WinHttpSetOption(get.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left,
                                       sizeof left)) {
      response.body_error = "the transfer took longer than " + std::to_string(total_ms) + " ms";
      break;
    }
    DWORD got = 0;
    if (!WinHttpReadData(get.get(), buffer, sizeof buffer, &got)) {
      response.body_error = last_error();
      break;
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) break;
    // The body never exceeds the limit, so this subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 1048576 and 1040000 bytes held, a chunk of 8576 still fits and one of
    // 8577 is refused whole.
    if (got > limits.max_body_bytes - response.body.size()) {
      response.body_error = body_too_large_text(limits.max_body_bytes);
      break;
    }
    response.body.append(buffer, got);
  }
  return response;
}

}  // namespace lockmere::update
