/*
 * Derives the keys of an age file and seals or opens the file key. Wrapping and unwrapping share
 * stanza_key, so the same passphrase, salt and work factor lead to the same key. The header MAC
 * key and the payload key both come from the file key through HKDF, kept apart by their labels.
 */
#include "age/keys.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

namespace lockmere::age {
namespace {

constexpr std::string_view kScryptSaltLabel = "age-encryption.org/v1/scrypt";

// The key that seals the file key: scrypt over the passphrase with the labelled salt.
Status stanza_key(std::string_view passphrase, const ScryptStanza& stanza, Key& key) {
  // The label's 28 bytes come first, then the stanza's 16, 44 in all.
  std::array<std::uint8_t, kScryptSaltLabel.size() + kSaltSize> salt{};
  std::copy(kScryptSaltLabel.begin(), kScryptSaltLabel.end(), salt.begin());
  std::copy(stanza.salt.begin(), stanza.salt.end(), salt.begin() + kScryptSaltLabel.size());
  return scrypt(passphrase, salt, stanza.log2_n, key.span());
}

// The file key is sealed once per key, so an all-zero nonce is safe.
constexpr std::array<std::uint8_t, kNonceSize> kZeroNonce{};

}  // namespace

// The stanza's salt and log2_n must be set before the call, as the key depends on both.
Status wrap_file_key(std::string_view passphrase, const FileKey& file_key, ScryptStanza& stanza) {
  Key key;
  if (auto derived = stanza_key(passphrase, stanza, key); !derived) return derived;
  auto aead = ChaChaPoly::create(key.span());
  if (!aead) return std::unexpected(std::move(aead.error()));
  // Sealed in place: the first 16 bytes turn from file key into ciphertext, the last 16 take the
  // tag.
  std::copy(file_key.span().begin(), file_key.span().end(), stanza.wrapped_key.begin());
  const MutableBytes sealed(stanza.wrapped_key);
  if (!aead->seal(kZeroNonce, sealed.first(kFileKeySize), sealed.subspan(kFileKeySize))) {
    // The plain file key was copied in above and must not stay in the stanza.
    wipe_bytes(stanza.wrapped_key);
    return fail("could not seal the file key");
  }
  return {};
}

Result<bool> unwrap_file_key(std::string_view passphrase, const ScryptStanza& stanza,
                             FileKey& file_key) {
  Key key;
  if (auto derived = stanza_key(passphrase, stanza, key); !derived) {
    return std::unexpected(std::move(derived.error()));
  }
  auto aead = ChaChaPoly::create(key.span());
  if (!aead) return std::unexpected(std::move(aead.error()));
  SecretBytes<kWrappedKeySize> opened;
  std::copy(stanza.wrapped_key.begin(), stanza.wrapped_key.end(), opened.span().begin());
  const MutableBytes data = opened.span().first(kFileKeySize);
  // file_key is written only after the tag has matched; until then the bytes stay in `opened`.
  if (!aead->open(kZeroNonce, data, opened.span().subspan(kFileKeySize))) return false;
  std::copy(data.begin(), data.end(), file_key.span().begin());
  return true;
}

Status header_mac(Bytes file_key, std::string_view mac_input,
                  std::array<std::uint8_t, kMacSize>& mac) {
  Key mac_key;
  if (auto derived = hkdf_sha256(file_key, {}, "header", mac_key.span()); !derived) {
    return derived;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(mac_input.data());
  return hmac_sha256(mac_key.span(), Bytes(data, mac_input.size()), mac);
}

Status payload_key(Bytes file_key, Bytes payload_nonce, Key& key) {
  return hkdf_sha256(file_key, payload_nonce, "payload", key.span());
}

std::array<std::uint8_t, kNonceSize> chunk_nonce(std::uint64_t counter, bool last) {
  std::array<std::uint8_t, kNonceSize> nonce{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Lowest byte last: counter 258 puts 2 in nonce[10] and 1 in nonce[9]. Bytes 0 to 2 stay zero.
    nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  }
  nonce[11] = last ? 1 : 0;
  return nonce;
}

}  // namespace lockmere::age
