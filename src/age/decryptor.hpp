#pragma once

// Reading side of the age codec. Declared here (not only in the .cpp) so that tests can
// reach unlock_with_file_key, which opens files whose stanza we cannot unwrap.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "age/cipher_helper.hpp"
#include "age/crypto.hpp"
#include "age/header.hpp"
#include "age/keys.hpp"

namespace lockmere::age {

class StreamDecryptor final : public Decryptor {
 public:
  explicit StreamDecryptor(Source& in);
  ~StreamDecryptor() override;

  // Reads the header and the payload nonce; the first step of read_header.
  Status read_header_and_nonce();

  Status unlock(std::string_view passphrase, int max_log2_n) override;
  std::optional<int> work_factor() const override;

  // Checks the header MAC with this file key and prepares the payload.
  Status unlock_with_file_key(Bytes file_key);

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  void open_chunks_on_two_threads() override;

 private:
  // Chunks opened at most in one read on two threads.
  static constexpr std::size_t kBatchChunks = 16;

  Status fill_to(std::size_t wanted);
  void compact();
  Result<bool> read_line(std::string& text, std::size_t max_line);
  Status refuse_armour();
  Status open_next_chunk();
  Result<std::size_t> open_middle_chunks(std::span<std::uint8_t> out);
  Status fail_with(std::string text);

  Source& in_;
  // Ciphertext as read, decrypted in place: one sealed chunk plus one byte of look-ahead,
  // which tells a full chunk in the middle from a full chunk at the end; kBatchChunks
  // sealed chunks plus that byte once chunks are opened on two threads.
  std::vector<std::uint8_t> buf_;
  std::size_t begin_ = 0;  // unread ciphertext is buf_[begin_, end_)
  std::size_t end_ = 0;
  bool input_ended_ = false;
  // A failure of `in_` met while reading ahead for several chunks, reported when the
  // chunks before it have been taken, where reading one chunk at a time would meet it.
  std::string input_error_;

  std::optional<Header> header_;
  std::optional<ScryptStanza> scrypt_;
  std::array<std::uint8_t, kPayloadNonceSize> payload_nonce_{};

  std::optional<ChaChaPoly> aead_;        // set once unlocked
  std::unique_ptr<CipherHelper> helper_;  // set when chunks are opened on two threads
  std::uint64_t counter_ = 0;
  std::size_t plain_pos_ = 0;  // released plaintext is buf_[plain_pos_, plain_end_)
  std::size_t plain_end_ = 0;
  bool last_chunk_done_ = false;
  std::string after_last_chunk_;  // an error to report once the last plaintext is taken
  std::string error_;             // sticky: every later read repeats it
};

}  // namespace lockmere::age
