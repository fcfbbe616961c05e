// Writing side: the header with one scrypt stanza, then the payload as a STREAM of
// 64 KiB ChaCha20-Poly1305 chunks.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "age/base64.hpp"
#include "age/crypto.hpp"
#include "age/header.hpp"
#include "age/keys.hpp"

namespace lockmere::age {
namespace {

constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

// Two chunk buffers take turns: a chunk that has just filled up cannot be sealed until we
// know whether more data follows (the last chunk carries a flag, and must not be empty
// unless it is the only one), so it waits in one buffer while the caller fills the other.
class StreamEncryptor final : public Encryptor {
 public:
  StreamEncryptor(Sink& out, ChaChaPoly aead)
      : out_(out),
        aead_(std::move(aead)),
        chunks_{std::vector<std::uint8_t>(kSealedChunkSize),
                std::vector<std::uint8_t>(kSealedChunkSize)} {}

  ~StreamEncryptor() override {
    for (auto& chunk : chunks_) wipe_bytes(chunk);
  }

  Status write(std::span<const std::uint8_t> plaintext) override {
    while (!plaintext.empty()) {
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
    if (filled_ == kChunkSize) {
      waiting_ = true;
      current_ ^= 1;
      filled_ = 0;
    }
    return std::span<std::uint8_t>(chunks_[current_]).subspan(filled_, kChunkSize - filled_);
  }

  Status commit(std::size_t bytes) override {
    if (state_ != State::kOpen) return refusal();
    if (bytes > kChunkSize - filled_) {
      return fail_with("more bytes committed than the buffer holds");
    }
    if (bytes == 0) return {};
    if (waiting_) {
      waiting_ = false;
      if (auto sealed = seal_and_write(chunks_[current_ ^ 1], kChunkSize, false); !sealed) {
        return sealed;
      }
    }
    filled_ += bytes;
    return {};
  }

  Status finish() override {
    if (state_ != State::kOpen) return refusal();
    // A waiting full chunk means nothing has been committed since: it is the last one.
    Status sealed = waiting_ ? seal_and_write(chunks_[current_ ^ 1], kChunkSize, true)
                             : seal_and_write(chunks_[current_], filled_, true);
    if (!sealed) return sealed;
    state_ = State::kFinished;
    return {};
  }

 private:
  enum class State { kOpen, kFinished, kFailed };

  Status seal_and_write(std::vector<std::uint8_t>& chunk, std::size_t length, bool last) {
    const MutableBytes whole(chunk);
    const std::size_t sealed_size = length + kTagSize;
    const MutableBytes room = out_.room(sealed_size);
    if (room.size() == sealed_size) {
      // Sealed straight into the sink's buffer: one pass over the bytes instead of two.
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

  Status fail_with(std::string text) {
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
  std::vector<std::uint8_t> chunks_[2];
  int current_ = 0;
  std::size_t filled_ = 0;
  bool waiting_ = false;  // the other buffer holds a full chunk not yet sealed
  std::uint64_t counter_ = 0;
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
