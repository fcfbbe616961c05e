// Sealing the payload in batches on two threads: the file must be byte for byte the one
// that sealing one chunk at a time on one thread writes with the same keys, and a sink's
// failure must reach the caller as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "age/age.hpp"
#include "age/test_io.hpp"

namespace lockmere::age::test {
namespace {

constexpr int kLog2N = 10;
constexpr std::string_view kPassphrase = "two threads, one stream";

// Lends room the way the file writer does: up to 1 MiB at a time, in blocks that are
// handed on when the next request does not fit. Remembers the largest single loan, so a
// test can see that chunks went out in batches.
class LendingSink : public Sink {
 public:
  static constexpr std::size_t kBlock = 1024 * 1024;

  explicit LendingSink(std::size_t fail_on_commit = SIZE_MAX) : fail_on_commit_(fail_on_commit) {
    block_.reserve(kBlock);
  }

  Status write(std::span<const std::uint8_t> bytes) override {
    hand_on();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::span<std::uint8_t> room(std::size_t size) override {
    if (size > kBlock) return {};
    if (block_.size() + size > kBlock) hand_on();
    loaned_ = size;
    largest_loan_ = std::max(largest_loan_, size);
    scratch_.resize(size);
    return scratch_;
  }
  Status commit_room(std::size_t size) override {
    if (size != loaned_) return fail("committed other than the loan");
    if (++commits_ == fail_on_commit_) return fail("No space left on device (os error 28)");
    block_.insert(block_.end(), scratch_.begin(), scratch_.begin() + static_cast<long>(size));
    return {};
  }
  bool lends_room() const override { return true; }
  const ByteVector& bytes() {
    hand_on();
    return bytes_;
  }
  std::size_t largest_loan() const { return largest_loan_; }

 private:
  void hand_on() {
    bytes_.insert(bytes_.end(), block_.begin(), block_.end());
    block_.clear();
  }

  ByteVector bytes_;
  ByteVector block_;
  ByteVector scratch_;
  std::size_t loaned_ = 0;
  std::size_t largest_loan_ = 0;
  std::size_t commits_ = 0;
  std::size_t fail_on_commit_;
};

// kWrite hands over pieces smaller than a chunk; kLargeWrites mixes pieces of several
// chunks (some ending on a chunk boundary, some not) with small ones, as the archive's
// read-ahead blocks and headers come; kOneWrite hands over everything at once.
enum class WritePath { kWrite, kLargeWrites, kOneWrite, kBufferCommit };

std::size_t next_piece(WritePath path, std::size_t index) {
  constexpr std::size_t kLargePieces[] = {
      4 * kChunkSize, 3 * kChunkSize + 12345, 1, 20 * kChunkSize, kChunkSize,
      kChunkSize + 1, 2 * kChunkSize - 1};
  switch (path) {
    case WritePath::kWrite:
      return 10007;
    case WritePath::kLargeWrites:
      return kLargePieces[index % std::size(kLargePieces)];
    default:
      return SIZE_MAX;
  }
}

Status feed(Encryptor& encryptor, const ByteVector& plaintext, WritePath path) {
  std::span<const std::uint8_t> rest(plaintext);
  for (std::size_t piece = 0; !rest.empty(); ++piece) {
    if (path != WritePath::kBufferCommit) {
      const std::size_t n = std::min(rest.size(), next_piece(path, piece));
      if (auto written = encryptor.write(rest.first(n)); !written) return written;
      rest = rest.subspan(n);
    } else {
      const std::span<std::uint8_t> space = encryptor.buffer();
      if (space.empty()) return fail("no buffer");
      const std::size_t n = std::min({space.size(), rest.size(), std::size_t{40000}});
      std::copy_n(rest.begin(), n, space.begin());
      if (auto committed = encryptor.commit(n); !committed) return committed;
      rest = rest.subspan(n);
    }
  }
  return encryptor.finish();
}

ByteVector write_with(Sink& sink, NewFileKeys keys, const ByteVector& plaintext, WritePath path) {
  auto encryptor = Encryptor::start(sink, std::move(keys));
  EXPECT_TRUE(encryptor) << encryptor.error();
  if (!encryptor) return {};
  const Status done = feed(**encryptor, plaintext, path);
  EXPECT_TRUE(done) << done.error();
  return {};
}

class AgeTwoThreadWrite : public ::testing::TestWithParam<std::tuple<std::size_t, WritePath>> {};

TEST_P(AgeTwoThreadWrite, WritesTheBytesOfOneChunkAtATimeAndDecryptsBack) {
  const auto [length, path] = GetParam();
  const ByteVector plaintext = sample_bytes(length);
  auto keys = NewFileKeys::make(kPassphrase, kLog2N);
  ASSERT_TRUE(keys) << keys.error();
  auto same_keys = keys->copy();
  ASSERT_TRUE(same_keys) << same_keys.error();

  // A sink that lends no room gets one chunk per write, all sealed on the calling thread.
  MemorySink one_at_a_time;
  write_with(one_at_a_time, std::move(*keys), plaintext, WritePath::kWrite);
  LendingSink batched;
  write_with(batched, std::move(*same_keys), plaintext, path);

  const ByteVector& expected = one_at_a_time.bytes();
  const ByteVector& got = batched.bytes();
  ASSERT_EQ(got.size(), expected.size());
  const auto differs = std::mismatch(got.begin(), got.end(), expected.begin());
  EXPECT_TRUE(differs.first == got.end())
      << "first difference at byte " << (differs.first - got.begin());
  // From 16 chunks on, 15 middle chunks are sealed and lent room together, unless the
  // writes themselves come in smaller pieces of several chunks.
  const std::size_t sealed_chunk = kChunkSize + 16;
  EXPECT_LE(batched.largest_loan(), 15 * sealed_chunk);
  if (length > 15 * kChunkSize && path != WritePath::kLargeWrites) {
    EXPECT_EQ(batched.largest_loan(), 15 * sealed_chunk);
  } else {
    EXPECT_LE(batched.largest_loan(), (length / kChunkSize + 1) * sealed_chunk);
  }

  MemorySource source(got);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_TRUE(decryptor) << decryptor.error();
  ASSERT_TRUE((*decryptor)->unlock(kPassphrase, kLog2N));
  const Drained drained = drain(**decryptor, 3 * kChunkSize);
  ASSERT_TRUE(drained.status) << drained.status.error();
  EXPECT_TRUE(drained.plaintext == plaintext);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AgeTwoThreadWrite,
    ::testing::Combine(::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                         15 * kChunkSize, 15 * kChunkSize + 1, 16 * kChunkSize,
                                         16 * kChunkSize + 1, 31 * kChunkSize,
                                         5 * 1024 * 1024 + 777),
                       ::testing::Values(WritePath::kWrite, WritePath::kLargeWrites,
                                         WritePath::kOneWrite, WritePath::kBufferCommit)));

TEST(AgeTwoThreadWrite, PassesOnTheSinksFailureAndStaysFailed) {
  // The header goes by write(); the first loan is the first batch of 15 chunks, the second
  // loan fails.
  LendingSink sink(/*fail_on_commit=*/2);
  auto encryptor = Encryptor::start(sink, kPassphrase, kLog2N);
  ASSERT_TRUE(encryptor) << encryptor.error();
  const Status written = (*encryptor)->write(sample_bytes(40 * kChunkSize));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");
  EXPECT_TRUE((*encryptor)->buffer().empty());
  const Status finished = (*encryptor)->finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "No space left on device (os error 28)");
}

TEST(AgeTwoThreadWrite, KeysCanBeUsedOnceAndCopiedBefore) {
  auto keys = NewFileKeys::make(kPassphrase, kLog2N);
  ASSERT_TRUE(keys);
  MemorySink sink;
  ASSERT_TRUE(Encryptor::start(sink, std::move(*keys)));
  EXPECT_FALSE(keys->copy());
  MemorySink again;
  EXPECT_FALSE(Encryptor::start(again, std::move(*keys)));
}

}  // namespace
}  // namespace lockmere::age::test
