/*
 * Wraps OpenSSL for key derivation, MACs, random bytes and authenticated encryption. The free
 * functions keep no state between calls and turn OpenSSL's return codes into a Status. ChaChaPoly
 * instead holds a context that create keys once; seal_to and open_to then set only the direction
 * and nonce, and seal and open forward to them with one buffer as both input and output.
 */
#include "age/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <string>

#include "age/age.hpp"

namespace lockmere::age {
namespace {

// OpenSSL takes int lengths; every buffer here is far below that.
int int_size(std::size_t size) {
  return static_cast<int>(size);
}

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

}  // namespace

void wipe_bytes(MutableBytes bytes) {
  // OPENSSL_cleanse is not optimised away, as a plain memset on memory about to be freed could be.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

Status random_bytes(MutableBytes out) {
  if (RAND_bytes(out.data(), int_size(out.size())) != 1) {
    return fail("the system's random source failed");
  }
  return {};
}

Status hkdf_sha256(Bytes ikm, Bytes salt, std::string_view info, MutableBytes out) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
  if (!kdf) return fail("HKDF is not available");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return fail("HKDF is not available");

  char digest[] = "SHA256";
  // Room for digest, key, salt, info and the end marker. Without a salt, n skips no slot: the end
  // marker lands at index 3 instead of 4, and OpenSSL stops reading there.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                  const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  // The size of `out` decides how many bytes are derived.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return fail("key derivation failed");
  }
  return {};
}

Status hmac_sha256(Bytes key, Bytes data, MutableBytes out32) {
  std::size_t written = 0;
  // The size of `out32` is passed as its capacity, and `written` confirms that a whole 32-byte
  // digest was produced.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(),
                data.size(), out32.data(), out32.size(), &written) == nullptr ||
      written != 32) {
    return fail("header MAC computation failed");
  }
  return {};
}

Status scrypt(std::string_view passphrase, Bytes salt, int log2_n, MutableBytes out) {
  // 128 * r * N bytes for the main array, with r = 8, plus room for the small buffers.
  constexpr std::uint64_t kR = 8;
  // scrypt needs N above 1, which rules out 0. At 53 the memory figure is just over 2^63 and still
  // fits in 64 bits; at 54 scrypt_memory_bytes saturates, and adding the 16 MiB below would wrap
  // to a tiny limit.
  if (log2_n < 1 || log2_n > 53) return fail("scrypt work factor out of range");
  const std::uint64_t n = std::uint64_t{1} << log2_n;
  // OpenSSL refuses to run when the parameters need more than this. For log2_n = 18 it is 1024 *
  // 262145 + 16777216 = 285213696 bytes.
  const std::uint64_t max_memory = scrypt_memory_bytes(log2_n) + (std::uint64_t{16} << 20);
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), n, kR, 1,
                     max_memory, out.data(), out.size()) != 1) {
    return fail("scrypt key derivation failed (not enough memory?)");
  }
  return {};
}

// Defined here because the header only forward-declares the context type.
void ChaChaPoly::CtxFree::operator()(evp_cipher_ctx_st* ctx) const {
  EVP_CIPHER_CTX_free(ctx);
}

Result<ChaChaPoly> ChaChaPoly::create(Bytes key) {
  ChaChaPoly aead(EVP_CIPHER_CTX_new());
  // The key length is checked before the init call, which reads 32 bytes whatever the span's size.
  // The direction -1 leaves that choice to seal_to and open_to, and the nonce also comes later.
  if (!aead.ctx_ || key.size() != kKeySize ||
      EVP_CipherInit_ex(aead.ctx_.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nullptr,
                        -1) != 1 ||
      EVP_CIPHER_CTX_ctrl(aead.ctx_.get(), EVP_CTRL_AEAD_SET_IVLEN, int_size(kNonceSize),
                          nullptr) != 1) {
    return fail("ChaCha20-Poly1305 is not available");
  }
  return aead;
}

Result<ChaChaPoly> ChaChaPoly::copy() const {
  ChaChaPoly twin(EVP_CIPHER_CTX_new());
  // Copies the keyed state into an independent context, so later nonces set on one do not disturb
  // the other.
  if (!twin.ctx_ || EVP_CIPHER_CTX_copy(twin.ctx_.get(), ctx_.get()) != 1) {
    return fail("ChaCha20-Poly1305 is not available");
  }
  return twin;
}

bool ChaChaPoly::seal(const std::array<std::uint8_t, kNonceSize>& nonce, MutableBytes data,
                      MutableBytes tag_out) {
  return seal_to(nonce, data, data, tag_out);
}

bool ChaChaPoly::seal_to(const std::array<std::uint8_t, kNonceSize>& nonce, Bytes plaintext,
                         MutableBytes ciphertext, MutableBytes tag_out) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  int len = 0;
  int final_len = 0;
  // The chain stops at the first failure, and its order matters: the tag exists only after the
  // final call. Null cipher and key arguments keep those set by create. Empty plaintext skips the
  // update, because a null output pointer would make OpenSSL treat the call as additional data;
  // the tag is still produced. The caller must never repeat a nonce under the same key.
  return ciphertext.size() == plaintext.size() && tag_out.size() >= kTagSize &&
         EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 1) == 1 &&
         (plaintext.empty() || EVP_CipherUpdate(ctx, ciphertext.data(), &len, plaintext.data(),
                                                int_size(plaintext.size())) == 1) &&
         EVP_CipherFinal_ex(ctx, ciphertext.data() + len, &final_len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int_size(kTagSize), tag_out.data()) == 1;
}

bool ChaChaPoly::open(const std::array<std::uint8_t, kNonceSize>& nonce, MutableBytes data,
                      Bytes tag) {
  return open_to(nonce, data, tag, data);
}

bool ChaChaPoly::open_to(const std::array<std::uint8_t, kNonceSize>& nonce, Bytes ciphertext,
                         Bytes tag, MutableBytes plaintext) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  int len = 0;
  int final_len = 0;
  // The expected tag has to be in place before the final call, which does the comparison. By then
  // the update has already written the plaintext, so only the return value tells whether it may be
  // used. Unlike tag_out in seal_to, `tag` must be exactly kTagSize long.
  return plaintext.size() == ciphertext.size() && tag.size() == kTagSize &&
         EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 0) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int_size(kTagSize),
                             const_cast<std::uint8_t*>(tag.data())) == 1 &&
         (ciphertext.empty() || EVP_CipherUpdate(ctx, plaintext.data(), &len, ciphertext.data(),
                                                 int_size(ciphertext.size())) == 1) &&
         EVP_CipherFinal_ex(ctx, plaintext.data() + len, &final_len) == 1;
}

}  // namespace lockmere::age
