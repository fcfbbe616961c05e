/*
 * Turns an encrypted stream into plaintext in ordered steps: read_header_and_nonce parses the
 * header, one of the unlock methods checks its MAC and sets up the cipher, and read hands out the
 * payload. Header lines, ciphertext and plaintext decrypted in place share buf_, so another chunk
 * is opened only once the previous plaintext is taken. Chunks are opened singly, or in batches
 * with a CipherHelper after open_chunks_on_two_threads. Both paths advance counter_, the chunk's
 * position in the payload, and record failures in error_.
 */
#include "age/decryptor.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "age/payload_chunk.hpp"

namespace lockmere::age {
namespace {

// Bounds the memory spent on a header, which is collected before anything in it can be
// authenticated.
constexpr std::size_t kMaxHeaderSize = 1 << 20;
constexpr std::size_t kMaxVersionLine = 64;
constexpr std::string_view kArmourBegin = "-----BEGIN";

bool is_ascii_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

StreamDecryptor::StreamDecryptor(Source& in) : in_(in), buf_(kSealedChunkSize + 1) {}

StreamDecryptor::~StreamDecryptor() {
  // Chunks are decrypted in place, so this buffer can hold plaintext as well as ciphertext.
  wipe_bytes(buf_);
}

// `wanted` counts from the start of buf_, not from begin_, so callers that need that many unread
// bytes compact first. It must not exceed the buffer's size. Success with end_ still below
// `wanted` means the input ended, which callers check themselves.
Status StreamDecryptor::fill_to(std::size_t wanted) {
  while (end_ < wanted && !input_ended_) {
    // Repeats a failure saved by open_middle_chunks instead of reading again. Bytes already
    // buffered remain usable, because the loop is not entered when they suffice.
    if (!input_error_.empty()) return fail(input_error_);
    auto got = in_.read(std::span(buf_).subspan(end_, wanted - end_));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) {
      input_ended_ = true;
    } else {
      end_ += *got;
    }
  }
  return {};
}

// Overwrites the front of buf_, so no unreleased plaintext may remain there. After a full chunk
// with one look-ahead byte, it moves just that byte to index 0.
void StreamDecryptor::compact() {
  if (begin_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

// Appends the next line, line feed included, to `text`. false when the input ends first.
Result<bool> StreamDecryptor::read_line(std::string& text, std::size_t max_line) {
  // Counts across refills, since a line may span several buffers.
  std::size_t line_length = 0;
  while (true) {
    const auto first = buf_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buf_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto newline = std::find(first, last, std::uint8_t{'\n'});
    const auto taken = static_cast<std::size_t>(newline - first) + (newline == last ? 0 : 1);
    line_length += taken;
    // Checked before appending, so `text` never grows past the header limit.
    if (line_length > max_line || text.size() + taken > kMaxHeaderSize) {
      return fail("malformed age header: line too long");
    }
    text.append(first, first + static_cast<std::ptrdiff_t>(taken));
    begin_ += taken;
    if (newline != last) return true;
    begin_ = end_ = 0;
    if (input_ended_) return false;
    // This may read beyond the line; the surplus stays in [begin_, end_) for the next line or the
    // payload.
    if (auto filled = fill_to(buf_.size()); !filled) return std::unexpected(filled.error());
    if (end_ == 0) return false;
  }
}

// Armoured files begin, after optional white space, with a PEM-style begin line.
Status StreamDecryptor::refuse_armour() {
  // Only peeks: begin_ does not move, so read_line sees the same bytes again. A shorter file is no
  // error here.
  if (auto filled = fill_to(kMaxVersionLine); !filled) return filled;
  const auto first = buf_.begin() + static_cast<std::ptrdiff_t>(begin_);
  const auto last = buf_.begin() + static_cast<std::ptrdiff_t>(end_);
  const auto text_start = std::find_if_not(first, last, is_ascii_space);
  const auto available = static_cast<std::size_t>(last - text_start);
  if (available >= kArmourBegin.size() &&
      std::equal(kArmourBegin.begin(), kArmourBegin.end(), text_start)) {
    return fail("the file is ASCII-armored; only binary age files are accepted");
  }
  return {};
}

Status StreamDecryptor::read_header_and_nonce() {
  if (auto armour = refuse_armour(); !armour) return armour;

  std::string text;
  auto got = read_line(text, kMaxVersionLine);
  if (!got || !*got || text != std::string(kVersionLine) + '\n') {
    return fail("not an age v1 file");
  }
  // Lines up to the MAC line ("---"); no stanza or body line can start with three dashes.
  while (true) {
    // `text` keeps growing from the version line on, so the prefix test must look only at the line
    // just added.
    const std::size_t line_start = text.size();
    got = read_line(text, kMaxHeaderSize);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) return fail("malformed age header: header ends early");
    if (std::string_view(text).substr(line_start).starts_with(kMacLinePrefix)) break;
  }
  auto header = parse_header(text);
  if (!header) return std::unexpected(std::move(header.error()));
  auto scrypt = find_scrypt_stanza(*header);
  if (!scrypt) return std::unexpected(std::move(scrypt.error()));

  // Moves the payload bytes read along with the header to index 0, from where fill_to counts.
  compact();
  if (auto filled = fill_to(kPayloadNonceSize); !filled) return filled;
  if (end_ < kPayloadNonceSize) return fail("the encrypted file ends after its header");
  std::copy_n(buf_.begin(), kPayloadNonceSize, payload_nonce_.begin());
  begin_ = kPayloadNonceSize;

  // Set only after everything was read, so a failure above leaves the unlock methods refusing.
  header_ = std::move(*header);
  scrypt_ = *scrypt;
  return {};
}

Status StreamDecryptor::unlock(std::string_view passphrase, int max_log2_n) {
  // Tested before header_, which a successful unlock resets; the other order would report a second
  // unlock as an unread header.
  if (aead_) return fail("the file is already unlocked");
  if (!header_) return fail("the header has not been read");
  if (!scrypt_) return fail("the file is not encrypted with a passphrase");
  // Refused before any derivation: the factor comes from the file, and each step doubles time and
  // memory. A factor of 22 against a limit of 20 would cost four times as much.
  if (scrypt_->log2_n > max_log2_n) {
    return fail("the scrypt work factor " + std::to_string(scrypt_->log2_n) +
                " is above this machine's limit of " + std::to_string(max_log2_n));
  }
  FileKey file_key;
  auto opened = unwrap_file_key(passphrase, *scrypt_, file_key);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // No member has changed yet, so the caller can try another passphrase.
  if (!*opened) return fail("incorrect passphrase");
  return unlock_with_file_key(file_key.span());
}

std::optional<int> StreamDecryptor::work_factor() const {
  if (!scrypt_) return std::nullopt;
  return scrypt_->log2_n;
}

Status StreamDecryptor::unlock_with_file_key(Bytes file_key) {
  if (aead_) return fail("the file is already unlocked");
  if (!header_) return fail("the header has not been read");
  std::array<std::uint8_t, kMacSize> mac{};
  if (auto computed = header_mac(file_key, header_->mac_input, mac); !computed) return computed;
  // Compares in constant time. It runs before the payload key is derived, so a mismatch leaves
  // aead_ empty and read still refuses.
  if (CRYPTO_memcmp(mac.data(), header_->mac.data(), kMacSize) != 0) {
    return fail("the header MAC does not match (the header is damaged)");
  }
  Key key;
  if (auto derived = payload_key(file_key, payload_nonce_, key); !derived) return derived;
  auto aead = ChaChaPoly::create(key.span());
  if (!aead) return std::unexpected(std::move(aead.error()));
  aead_.emplace(std::move(*aead));
  // scrypt_ is kept, so work_factor still answers after unlocking.
  header_.reset();
  return {};
}

Result<std::size_t> StreamDecryptor::read(std::span<std::uint8_t> buffer) {
  if (!error_.empty()) return fail(error_);
  if (!aead_) return fail("the file is not unlocked");
  if (buffer.empty()) return 0;
  // Leftover plaintext is served first; only when it is used up may buf_ be overwritten.
  if (plain_pos_ == plain_end_) {
    if (last_chunk_done_) {
      // An error found with the last chunk waits until that chunk's plaintext has been handed out.
      if (!after_last_chunk_.empty()) {
        error_ = after_last_chunk_;
        return fail(error_);
      }
      return 0;
    }
    // A batch writes straight into `buffer`, so it needs space for at least two whole chunks. A
    // result of 0 falls through to the single-chunk path.
    if (helper_ && buffer.size() >= 2 * kChunkSize) {
      auto opened = open_middle_chunks(buffer);
      if (!opened || *opened > 0) return opened;
    }
    if (auto opened = open_next_chunk(); !opened) return std::unexpected(std::move(opened.error()));
    // The chunk held no plaintext. Returning 0 would look like the end, so read runs again and
    // finds the end, a deferred error or the next chunk.
    if (plain_pos_ == plain_end_) return read(buffer);
  }
  const std::size_t n = std::min(buffer.size(), plain_end_ - plain_pos_);
  std::memcpy(buffer.data(), buf_.data() + plain_pos_, n);
  plain_pos_ += n;
  return n;
}

Status StreamDecryptor::open_next_chunk() {
  compact();
  if (auto filled = fill_to(kSealedChunkSize + 1); !filled) return fail_with(filled.error());
  // Leaves out the look-ahead byte, whose presence tells open_chunk that more input follows. With
  // exactly kSealedChunkSize bytes buffered there is none, so the chunk is opened as the final
  // one.
  const MutableBytes sealed(buf_.data(), std::min(end_, kSealedChunkSize));
  auto opened = open_chunk(*aead_, counter_, sealed, end_ > kSealedChunkSize, sealed);
  if (!opened) return fail_with(std::move(opened.error()));

  ++counter_;
  plain_pos_ = 0;
  plain_end_ = opened->size;
  // Plaintext now occupies the front of buf_, and unread ciphertext starts after the sealed chunk,
  // so the two ranges do not overlap.
  begin_ = sealed.size();
  last_chunk_done_ = opened->last;
  after_last_chunk_ = opened->then_fail;
  return {};
}

// Chunks are sealed independently, so the ones known to be followed by more input (whose
// flag is therefore decided, whatever comes after them) can be opened in any order. They
// are opened straight into `out`, the first half on this thread and the second half on the
// helper, and released in order up to the first refusal, which the next read reports,
// exactly where reading one chunk at a time would. 0 when fewer than two such chunks are
// left: the rest of the payload is then opened one chunk at a time.
Result<std::size_t> StreamDecryptor::open_middle_chunks(std::span<std::uint8_t> out) {
  const std::size_t wanted = std::min(out.size() / kChunkSize, kBatchChunks);
  compact();
  const Status filled = fill_to(wanted * kSealedChunkSize + 1);
  // Counts chunks with at least one byte after them. With exactly five sealed chunks buffered this
  // gives 4, as the fifth may be the last; one more byte makes it 5. The size test also keeps end_
  // - 1 from wrapping at zero.
  const std::size_t middle =
      end_ > kSealedChunkSize ? std::min(wanted, (end_ - 1) / kSealedChunkSize) : 0;
  if (!filled) {
    if (middle == 0) {
      error_ = filled.error();
      return fail(error_);
    }
    // Chunks already buffered come before the failure, so it is saved for fill_to to report later.
    input_error_ = filled.error();
  }
  if (middle < 2) return 0;

  // Each thread fills only its own slots, so they need no lock, and run_both returns only after
  // both have finished.
  std::array<std::optional<Result<OpenedChunk>>, kBatchChunks> outcomes;
  // Five chunks split into 0 to 2 here and 3 to 4 on the helper.
  const std::size_t split = (middle + 1) / 2;
  helper_->run_both(*aead_, [&](ChaChaPoly& aead, std::size_t part) {
    const std::size_t first = part == 0 ? 0 : split;
    const std::size_t last = part == 0 ? split : middle;
    for (std::size_t i = first; i < last; ++i) {
      const MutableBytes sealed(buf_.data() + i * kSealedChunkSize, kSealedChunkSize);
      const auto& outcome = outcomes[i].emplace(
          open_chunk(aead, counter_ + i, sealed, true, out.subspan(i * kChunkSize, kChunkSize)));
      if (!outcome || outcome->last) return;  // nothing after it is released
    }
  });

  std::size_t released = 0;
  while (released < middle) {
    // Never an empty slot: a thread leaves slots empty only after a refusal or last chunk, where
    // this loop stops too. If chunk 1 of 5 is refused, slot 2 is empty while 3 and 4 are filled;
    // one chunk is released and the other four places are wiped.
    const Result<OpenedChunk>& outcome = *outcomes[released];
    if (!outcome) {
      error_ = outcome.error();
      break;
    }
    ++released;
    if (outcome->last) {
      last_chunk_done_ = true;
      after_last_chunk_ = outcome->then_fail;
      break;
    }
  }
  // What the helper opened beyond a refusal or a last chunk is never released.
  wipe_bytes(out.subspan(released * kChunkSize, (middle - released) * kChunkSize));
  // Only released chunks count, so counter_ and begin_ both point at the first chunk not handed
  // out.
  counter_ += released;
  begin_ = released * kSealedChunkSize;
  // With something released, the error stays in error_ for the next read.
  if (released == 0) return fail(error_);
  return released * kChunkSize;
}

void StreamDecryptor::open_chunks_on_two_threads() {
  // Does nothing before unlocking, as there is no cipher to copy yet, or when a helper already
  // runs. If none can be started, read carries on one chunk at a time.
  if (!aead_ || helper_) return;
  helper_ = CipherHelper::start(*aead_);
  if (!helper_) return;
  // Moved rather than resized, so that no copy of what it holds is freed unwiped.
  std::vector<std::uint8_t> larger(kBatchChunks * kSealedChunkSize + 1);
  // Copies from index 0 rather than begin_, so all four positions, including those of unreleased
  // plaintext, stay valid.
  std::copy_n(buf_.begin(), end_, larger.begin());
  wipe_bytes(buf_);
  buf_.swap(larger);
}

Status StreamDecryptor::fail_with(std::string text) {
  error_ = text;
  return fail(std::move(text));
}

// The decryptor keeps a reference to `in`, so the source must outlive it. It is returned still
// locked.
Result<std::unique_ptr<Decryptor>> Decryptor::read_header(Source& in) {
  auto decryptor = std::make_unique<StreamDecryptor>(in);
  if (auto header = decryptor->read_header_and_nonce(); !header) {
    return std::unexpected(std::move(header.error()));
  }
  return decryptor;
}

}  // namespace lockmere::age
