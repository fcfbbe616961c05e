#pragma once

// The primitives age is built from, on OpenSSL's EVP interfaces: ChaCha20-Poly1305,
// HKDF-SHA-256, HMAC-SHA-256, scrypt and the system's secure random source.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.hpp"

struct evp_cipher_ctx_st;

namespace lockmere::age {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kNonceSize = 12;

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

void wipe_bytes(MutableBytes bytes);

// Fixed-size key material that is wiped when it goes out of scope.
template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe_bytes(bytes_); }

  MutableBytes span() { return bytes_; }
  Bytes span() const { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

using Key = SecretBytes<kKeySize>;

Status random_bytes(MutableBytes out);

// HKDF-SHA-256 (extract and expand); an empty salt means no salt.
Status hkdf_sha256(Bytes ikm, Bytes salt, std::string_view info, MutableBytes out);

Status hmac_sha256(Bytes key, Bytes data, MutableBytes out32);

// scrypt with r = 8, p = 1 and N = 2^log2_n, with a memory limit just above what
// those parameters need.
Status scrypt(std::string_view passphrase, Bytes salt, int log2_n, MutableBytes out);

// One ChaCha20-Poly1305 key with one reusable context: every seal or open only sets a new
// nonce, so a stream of chunks costs no allocation or key setup per chunk. Works in place.
class ChaChaPoly {
 public:
  static Result<ChaChaPoly> create(Bytes key);

  // A second context with the same key, for another thread: a context is not safe to use
  // from two threads at once. Made from this one, so the key need not be kept around.
  Result<ChaChaPoly> copy() const;

  // Encrypts `data` in place and writes the tag.
  bool seal(const std::array<std::uint8_t, kNonceSize>& nonce, MutableBytes data,
            MutableBytes tag_out);
  // Encrypts `plaintext` into `ciphertext` (of the same size, not overlapping it) and
  // writes the tag.
  bool seal_to(const std::array<std::uint8_t, kNonceSize>& nonce, Bytes plaintext,
               MutableBytes ciphertext, MutableBytes tag_out);
  // Decrypts `data` in place; false when the tag does not authenticate it (the contents of
  // `data` are then meaningless and must not be used).
  bool open(const std::array<std::uint8_t, kNonceSize>& nonce, MutableBytes data, Bytes tag);
  // Decrypts `ciphertext` into `plaintext`, of the same size and either the same memory or
  // not overlapping it; on false `plaintext` holds unauthenticated bytes.
  bool open_to(const std::array<std::uint8_t, kNonceSize>& nonce, Bytes ciphertext, Bytes tag,
               MutableBytes plaintext);

 private:
  struct CtxFree {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  explicit ChaChaPoly(evp_cipher_ctx_st* ctx) : ctx_(ctx) {}
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx_;
};

}  // namespace lockmere::age
