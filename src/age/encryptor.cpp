// Writing side: the header with one scrypt stanza, then the payload as a STREAM of
// 64 KiB ChaCha20-Poly1305 chunks, sealed in batches on two threads.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "age/base64.hpp"
#include "age/cipher_helper.hpp"
#include "age/crypto.hpp"
#include "age/header.hpp"
#include "age/keys.hpp"

namespace lockmere::age {
namespace {

constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

// Chunks wait in a ring of slots until they are sealed. A chunk that has just filled up
// cannot be sealed until we know whether more data follows (the last chunk carries a flag,
// and must not be empty unless it is the only one), so full chunks wait while the caller
// fills the next slot; once every slot is in use and data has gone into the newest one,
// all the waiting chunks are known to be middle chunks and are sealed together, half of
// them on a second thread with a cipher context of its own. Each chunk's nonce follows
// from its number alone, so the file is byte for byte the one sealing them one at a time
// writes. 16 slots: 15 chunks (983,280 sealed bytes) go out per batch, which fits one of
// the file writer's 1 MiB blocks and makes each hand-over to the second thread worth it.
//
// A write that starts on a chunk boundary and holds more than one chunk needs no slot for
// its whole chunks but the last: more data follows each of them in the caller's own bytes,
// so they are middle chunks and are sealed straight from there, which saves copying them.
constexpr std::size_t kSlotCount = 16;
constexpr std::size_t kBatchChunks = kSlotCount - 1;

class StreamEncryptor final : public Encryptor {
 public:
  StreamEncryptor(Sink& out, ChaChaPoly aead) : out_(out), aead_(std::move(aead)) {
    for (auto& slot : slots_) slot.resize(kSealedChunkSize);
  }

  ~StreamEncryptor() override {
    helper_.reset();
    for (auto& slot : slots_) wipe_bytes(slot);
  }

  Status write(std::span<const std::uint8_t> plaintext) override {
    while (!plaintext.empty()) {
      if (at_chunk_boundary() && plaintext.size() > kChunkSize && out_.lends_room()) {
        auto sealed = seal_straight(plaintext);
        if (!sealed) return std::unexpected(std::move(sealed.error()));
        plaintext = plaintext.subspan(*sealed);
        // Nothing sealed means the sink lent no room: the bytes take the slots' way, where
        // the sink's own write reports why.
        if (*sealed > 0) continue;
      }
      const std::span<std::uint8_t> space = buffer();
      if (space.empty()) return refusal();
      const std::size_t n = std::min(space.size(), plaintext.size());
      std::memcpy(space.data(), plaintext.data(), n);
      if (auto committed = commit(n); !committed) return committed;
      plaintext = plaintext.subspan(n);
    }
    return {};
  }

  std::span<std::uint8_t> buffer() override {
    if (state_ != State::kOpen) return {};
    // commit() seals the waiting chunks before the last free slot fills, so one is free.
    wait_if_full();
    return std::span<std::uint8_t>(slot(waiting_)).subspan(filled_, kChunkSize - filled_);
  }

  Status commit(std::size_t bytes) override {
    if (state_ != State::kOpen) return refusal();
    if (bytes > kChunkSize - filled_) {
      return fail_with("more bytes committed than the buffer holds");
    }
    if (bytes == 0) return {};
    filled_ += bytes;
    // Data in the newest slot: every waiting chunk is a middle one. For a sink that lends
    // room they are sealed only when no slot would be left for the next chunk, so that
    // they go out in batches; any other sink gets each one at once.
    if (waiting_ == kSlotCount - 1 || (waiting_ > 0 && !out_.lends_room())) {
      return seal_waiting(waiting_);
    }
    return {};
  }

  Status finish() override {
    if (state_ != State::kOpen) return refusal();
    Status sealed;
    if (filled_ > 0 || waiting_ == 0) {
      // The chunk being filled is the last one (empty only when it is the only one).
      sealed = seal_waiting(waiting_);
      if (sealed) sealed = seal_one(slot(0), filled_, true);
    } else {
      // Nothing has been committed since the newest waiting chunk filled: it is the last.
      sealed = seal_waiting(waiting_ - 1);
      if (sealed) sealed = seal_one(slot(0), kChunkSize, true);
    }
    if (!sealed) return sealed;
    state_ = State::kFinished;
    return {};
  }

 private:
  enum class State { kOpen, kFinished, kFailed };

  // A full filling slot joins the waiting chunks once more data is on its way.
  void wait_if_full() {
    if (filled_ == kChunkSize) {
      ++waiting_;
      filled_ = 0;
    }
  }

  bool at_chunk_boundary() const {
    return state_ == State::kOpen && (filled_ == 0 || filled_ == kChunkSize);
  }

  // Called on a chunk boundary with more than one chunk of `plaintext`: the chunks waiting
  // in slots and every whole chunk of `plaintext` that more of it follows are middle chunks,
  // sealed together in batches straight into the sink. Returns how many bytes of `plaintext`
  // were sealed; the rest (one chunk at most) is for the slots, since it may turn out to be
  // the last.
  Result<std::size_t> seal_straight(std::span<const std::uint8_t> plaintext) {
    wait_if_full();
    std::size_t whole = (plaintext.size() - 1) / kChunkSize;
    std::size_t done = 0;
    while (whole > 0) {
      const std::size_t held = waiting_;
      const std::size_t count = std::min(held + whole, kBatchChunks);
      const std::size_t sealed_size = count * kSealedChunkSize;
      const MutableBytes room = out_.room(sealed_size);
      if (room.size() != sealed_size) break;
      const auto chunk_at = [&](std::size_t i) {
        if (i < held) return Bytes(slot(i)).first(kChunkSize);
        return Bytes(plaintext).subspan(done + (i - held) * kChunkSize, kChunkSize);
      };
      if (!seal_into(room, count, chunk_at)) return fail_with("payload encryption failed");
      counter_ += count;
      forget_oldest(held);
      if (auto committed = out_.commit_room(sealed_size); !committed) {
        return fail_with(std::move(committed.error()));
      }
      done += (count - held) * kChunkSize;
      whole -= count - held;
    }
    return done;
  }

  // The slot `index` places after the oldest waiting chunk.
  std::vector<std::uint8_t>& slot(std::size_t index) {
    return slots_[(first_ + index) % kSlotCount];
  }

  // Seals the `count` oldest waiting chunks as middle chunks and writes them in order.
  Status seal_waiting(std::size_t count) {
    if (count == 0) return {};
    const std::size_t sealed_size = count * kSealedChunkSize;
    const MutableBytes room = out_.room(sealed_size);
    if (room.size() == sealed_size) {
      const auto chunk_at = [&](std::size_t i) { return Bytes(slot(i)).first(kChunkSize); };
      if (!seal_into(room, count, chunk_at)) return fail_with("payload encryption failed");
      counter_ += count;
      forget_oldest(count);
      if (auto committed = out_.commit_room(sealed_size); !committed) {
        return fail_with(std::move(committed.error()));
      }
      return {};
    }
    // A sink that lends no room gets one chunk per write, sealed in its slot.
    while (count-- > 0) {
      if (auto sealed = seal_one(slot(0), kChunkSize, false); !sealed) return sealed;
      forget_oldest(1);
    }
    return {};
  }

  // Seals `count` middle chunks, the i-th of them `chunk_at(i)`, straight into `room`, the
  // second half on the helper thread when there is more than one.
  template <typename ChunkAt>
  bool seal_into(MutableBytes room, std::size_t count, const ChunkAt& chunk_at) {
    if (count > 1 && !helper_ && !helper_failed_) {
      helper_ = CipherHelper::start(aead_);
      helper_failed_ = !helper_;
    }
    const std::size_t half = (count + 1) / 2;
    std::atomic<bool> ok{true};
    const CipherHelper::Task task = [&](ChaChaPoly& aead, std::size_t part) {
      const std::size_t from = part == 0 ? 0 : half;
      const std::size_t to = part == 0 ? half : count;
      for (std::size_t i = from; i < to; ++i) {
        const MutableBytes sealed = room.subspan(i * kSealedChunkSize, kSealedChunkSize);
        if (!aead.seal_to(chunk_nonce(counter_ + i, false), chunk_at(i), sealed.first(kChunkSize),
                          sealed.subspan(kChunkSize))) {
          ok = false;
          return;
        }
      }
    };
    if (helper_ && count > 1) {
      helper_->run_both(aead_, task);
    } else {
      task(aead_, 0);
      task(aead_, 1);
    }
    return ok;
  }

  // Seals one chunk of `length` bytes held in `chunk` and writes it, into the sink's room
  // when it lends some (one pass over the bytes instead of two).
  Status seal_one(std::vector<std::uint8_t>& chunk, std::size_t length, bool last) {
    const MutableBytes whole(chunk);
    const std::size_t sealed_size = length + kTagSize;
    const MutableBytes room = out_.room(sealed_size);
    if (room.size() == sealed_size) {
      if (!aead_.seal_to(chunk_nonce(counter_, last), whole.first(length), room.first(length),
                         room.subspan(length))) {
        return fail_with("payload encryption failed");
      }
      ++counter_;
      if (auto committed = out_.commit_room(sealed_size); !committed) {
        return fail_with(std::move(committed.error()));
      }
      return {};
    }
    if (!aead_.seal(chunk_nonce(counter_, last), whole.first(length),
                    whole.subspan(length, kTagSize))) {
      return fail_with("payload encryption failed");
    }
    ++counter_;
    if (auto written = out_.write(whole.first(sealed_size)); !written) {
      return fail_with(std::move(written.error()));
    }
    return {};
  }

  // The `count` oldest waiting chunks are out: their slots become free.
  void forget_oldest(std::size_t count) {
    first_ = (first_ + count) % kSlotCount;
    waiting_ -= count;
  }

  std::unexpected<std::string> fail_with(std::string text) {
    state_ = State::kFailed;
    error_ = text;
    return fail(std::move(text));
  }

  Status refusal() const {
    if (state_ == State::kFailed) return fail(error_);
    return fail("the encrypted file is already complete");
  }

  Sink& out_;
  ChaChaPoly aead_;
  std::array<std::vector<std::uint8_t>, kSlotCount> slots_;
  std::size_t first_ = 0;    // slot of the oldest waiting chunk
  std::size_t waiting_ = 0;  // full chunks not yet sealed; the slot after them is filling
  std::size_t filled_ = 0;   // bytes in the filling slot
  std::uint64_t counter_ = 0;
  std::unique_ptr<CipherHelper> helper_;  // started with the first batch of two chunks
  bool helper_failed_ = false;
  State state_ = State::kOpen;
  std::string error_;
};

}  // namespace

struct NewFileKeys::State {
  std::string header;  // everything up to and including the payload nonce
  ChaChaPoly aead;
};

NewFileKeys::NewFileKeys(std::unique_ptr<State> state) : state_(std::move(state)) {}
NewFileKeys::NewFileKeys(NewFileKeys&& other) noexcept = default;
NewFileKeys& NewFileKeys::operator=(NewFileKeys&& other) noexcept = default;
NewFileKeys::~NewFileKeys() = default;

Result<NewFileKeys> NewFileKeys::copy() const {
  if (!state_) return fail("the keys of this file were already used");
  auto aead = state_->aead.copy();
  if (!aead) return std::unexpected(std::move(aead.error()));
  return NewFileKeys(std::make_unique<State>(State{state_->header, std::move(*aead)}));
}

Result<NewFileKeys> NewFileKeys::make(std::string_view passphrase, int log2_n) {
  if (log2_n < 1 || log2_n > kMaxStanzaLog2N) return fail("invalid scrypt work factor");

  FileKey file_key;
  ScryptStanza stanza;
  stanza.log2_n = log2_n;
  if (auto s = random_bytes(file_key.span()); !s) return std::unexpected(std::move(s.error()));
  if (auto s = random_bytes(stanza.salt); !s) return std::unexpected(std::move(s.error()));
  if (auto s = wrap_file_key(passphrase, file_key, stanza); !s) {
    return std::unexpected(std::move(s.error()));
  }

  std::string header = scrypt_header_mac_input(stanza);
  std::array<std::uint8_t, kMacSize> mac{};
  if (auto s = header_mac(file_key.span(), header, mac); !s) {
    return std::unexpected(std::move(s.error()));
  }
  header += ' ';
  header += base64_encode(mac);
  header += '\n';

  std::array<std::uint8_t, kPayloadNonceSize> nonce{};
  if (auto s = random_bytes(nonce); !s) return std::unexpected(std::move(s.error()));
  Key key;
  if (auto s = payload_key(file_key.span(), nonce, key); !s) {
    return std::unexpected(std::move(s.error()));
  }
  auto aead = ChaChaPoly::create(key.span());
  if (!aead) return std::unexpected(std::move(aead.error()));

  header.append(nonce.begin(), nonce.end());
  return NewFileKeys(std::make_unique<State>(State{std::move(header), std::move(*aead)}));
}

Result<std::unique_ptr<Encryptor>> Encryptor::start(Sink& out, NewFileKeys keys) {
  if (!keys.state_) return fail("the keys of this file were already used");
  const std::string& header = keys.state_->header;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  if (auto s = out.write(std::span(bytes, header.size())); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return std::make_unique<StreamEncryptor>(out, std::move(keys.state_->aead));
}

Result<std::unique_ptr<Encryptor>> Encryptor::start(Sink& out, std::string_view passphrase,
                                                    int log2_n) {
  auto keys = NewFileKeys::make(passphrase, log2_n);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return start(out, std::move(*keys));
}

}  // namespace lockmere::age
