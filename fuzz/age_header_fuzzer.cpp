// The age header reader over arbitrary bytes, both as a stream (the way a file is read,
// with armour detection, line limits and the payload nonce) and as header text. A header
// the strict parser accepts must be exactly the text a conforming writer produces for it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "age/age.hpp"
#include "age/base64.hpp"
#include "age/header.hpp"
#include "fuzz_check.hpp"
#include "memory_source.hpp"

namespace {

using namespace lockmere::age;

// The canonical text of a header: stanza lines, body lines of 64 columns ended by one
// shorter line, the MAC line.
std::string canonical_text(const Header& header) {
  std::string text(kVersionLine);
  text += '\n';
  for (const Stanza& stanza : header.stanzas) {
    text += "->";
    for (const std::string& arg : stanza.args) text += ' ' + arg;
    text += '\n';
    const std::string body = base64_encode(stanza.body);
    std::size_t pos = 0;
    for (; body.size() - pos >= 64; pos += 64) text += body.substr(pos, 64) + '\n';
    text += body.substr(pos) + '\n';
  }
  text += kMacLinePrefix;
  return text;
}

void check_header_text(std::string_view text) {
  auto header = parse_header(text);
  if (!header) return;
  LOCKMERE_FUZZ_CHECK(header->mac_input == canonical_text(*header));
  LOCKMERE_FUZZ_CHECK(text == header->mac_input + ' ' + base64_encode(header->mac) + '\n');
  auto scrypt = find_scrypt_stanza(*header);
  if (scrypt && *scrypt) {
    LOCKMERE_FUZZ_CHECK(scrypt_header_mac_input(**scrypt) == header->mac_input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lockmere::fuzz::MemorySource source(std::span(data, size));
  auto decryptor = Decryptor::read_header(source);
  if (decryptor) {
    // Without a key nothing of the payload may come out.
    std::uint8_t byte = 0;
    LOCKMERE_FUZZ_CHECK(!(*decryptor)->read(std::span(&byte, 1)));
  }
  check_header_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
