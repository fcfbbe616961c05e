#include "age/payload_chunk.hpp"

#include <array>
#include <string>

#include "age/keys.hpp"

namespace lockmere::age {
namespace {

constexpr std::string_view kTruncated = "the encrypted file is truncated";
constexpr std::string_view kDamaged = "the encrypted data is damaged";
constexpr std::string_view kDataAfterLast =
    "unexpected data after the end of the encrypted payload";

// One try with one flag. A failed chunk must stay triable with the other flag, and no
// unauthenticated plaintext may stay behind: opened in place, it is sealed again (the
// keystream is its own inverse, so this restores the ciphertext); opened elsewhere, the
// output is wiped.
bool try_open(ChaChaPoly& aead, std::uint64_t counter, bool last, Bytes data, Bytes tag,
              MutableBytes out) {
  const auto nonce = chunk_nonce(counter, last);
  if (aead.open_to(nonce, data, tag, out)) return true;
  if (out.data() == data.data()) {
    std::array<std::uint8_t, kTagSize> unused_tag{};
    aead.seal(nonce, out, unused_tag);
  } else {
    wipe_bytes(out);
  }
  return false;
}

}  // namespace

Result<OpenedChunk> open_chunk(ChaChaPoly& aead, std::uint64_t counter, MutableBytes sealed,
                               bool more_follows, MutableBytes plaintext) {
  if (sealed.size() < kTagSize) return fail(std::string(kTruncated));
  const Bytes data = sealed.first(sealed.size() - kTagSize);
  const Bytes tag = sealed.last(kTagSize);
  const MutableBytes out = plaintext.first(data.size());
  const auto opens_as = [&](bool last) { return try_open(aead, counter, last, data, tag, out); };

  OpenedChunk opened;
  opened.size = data.size();
  if (more_follows) {
    // This should be a middle chunk; a final chunk here means something was appended after
    // the end of the payload.
    if (!opens_as(false)) {
      if (!opens_as(true)) return fail(std::string(kDamaged));
      opened.last = true;
      opened.then_fail = kDataAfterLast;
    }
  } else if (sealed.size() == kSealedChunkSize) {
    // A full chunk at the very end: normally the last one; if it is a middle chunk, the
    // file was cut at a chunk boundary and the next chunk reports it.
    opened.last = opens_as(true);
    if (!opened.last && !opens_as(false)) return fail(std::string(kDamaged));
  } else {
    if (data.empty() && counter > 0) return fail("the encrypted payload ends with an empty chunk");
    if (!opens_as(true)) return fail(std::string(kDamaged) + " or truncated");
    opened.last = true;
  }
  return opened;
}

}  // namespace lockmere::age
