#pragma once

// The text header of an age v1 file: version line, stanzas, MAC line. Parsing is strict:
// anything a conforming writer could not have produced is refused.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lockmere::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1";
inline constexpr std::string_view kMacLinePrefix = "---";
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kFileKeySize = 16;
inline constexpr std::size_t kSaltSize = 16;
// A scrypt stanza's body: the 16-byte file key sealed with a 16-byte tag.
inline constexpr std::size_t kWrappedKeySize = kFileKeySize + 16;
inline constexpr int kMaxStanzaLog2N = 63;

struct Stanza {
  std::vector<std::string> args;  // args[0] is the stanza type
  std::vector<std::uint8_t> body;
};

struct Header {
  std::vector<Stanza> stanzas;
  std::string mac_input;  // every header byte up to and including "---"
  std::array<std::uint8_t, kMacSize> mac{};
};

// `text` is the whole header, from the version line to the MAC line's line feed.
Result<Header> parse_header(std::string_view text);

struct ScryptStanza {
  std::array<std::uint8_t, kSaltSize> salt{};
  int log2_n = 0;
  std::array<std::uint8_t, kWrappedKeySize> wrapped_key{};
};

// The header's scrypt stanza, checked; nullopt when it has none. A scrypt stanza must be
// the only stanza of its header.
Result<std::optional<ScryptStanza>> find_scrypt_stanza(const Header& header);

// The header text of a file with this one scrypt stanza, up to and including "---"
// (the part the MAC covers).
std::string scrypt_header_mac_input(const ScryptStanza& stanza);

}  // namespace lockmere::age
