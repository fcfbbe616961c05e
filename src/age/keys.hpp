#pragma once

// age's key schedule: the scrypt recipient's wrapping of the file key, the header MAC
// and the payload key, plus the per-chunk nonces of the payload stream.

#include <array>
#include <cstdint>
#include <string_view>

#include "age/crypto.hpp"
#include "age/header.hpp"
#include "common/result.hpp"

namespace lockmere::age {

inline constexpr std::size_t kPayloadNonceSize = 16;
using FileKey = SecretBytes<kFileKeySize>;

// Seals the file key under the passphrase with the stanza's salt and work factor and
// stores the result in stanza.wrapped_key.
Status wrap_file_key(std::string_view passphrase, const FileKey& file_key, ScryptStanza& stanza);

// Opens the stanza's wrapped key. false when the passphrase does not open it.
Result<bool> unwrap_file_key(std::string_view passphrase, const ScryptStanza& stanza,
                             FileKey& file_key);

Status header_mac(Bytes file_key, std::string_view mac_input,
                  std::array<std::uint8_t, kMacSize>& mac);

Status payload_key(Bytes file_key, Bytes payload_nonce, Key& key);

// The nonce of payload chunk `counter`: the counter as 11 big-endian bytes, then 1 for the
// last chunk and 0 for every other.
std::array<std::uint8_t, kNonceSize> chunk_nonce(std::uint64_t counter, bool last);

}  // namespace lockmere::age
