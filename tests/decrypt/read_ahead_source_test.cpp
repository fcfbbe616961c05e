#include "decrypt/read_ahead_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockmere::decrypt {
namespace {

// A source of `length` numbered bytes, served at most `step` bytes a read, that then ends
// or fails with `failure`; it counts its reads.
class NumberedSource final : public age::Source {
 public:
  NumberedSource(std::size_t length, std::size_t step, std::optional<std::string> failure)
      : length_(length), step_(step), failure_(std::move(failure)) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    ++reads;
    if (position_ == length_) {
      if (failure_) return fail(std::string(*failure_));
      return 0;
    }
    const std::size_t count = std::min({buffer.size(), step_, length_ - position_});
    for (std::size_t i = 0; i < count; ++i) buffer[i] = byte_at(position_ + i);
    position_ += count;
    return count;
  }

  static std::uint8_t byte_at(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 131 + offset / 251) & 0xff);
  }

  std::atomic<int> reads{0};

 private:
  std::size_t length_;
  std::size_t step_;
  std::size_t position_ = 0;
  std::optional<std::string> failure_;
};

struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> failure;
};

// Reads to the end or the first failure, `chunk` bytes at a time.
Outcome read_all(age::Source& source, std::size_t chunk) {
  Outcome outcome;
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    auto got = source.read(buffer);
    if (!got) {
      outcome.failure = got.error();
      return outcome;
    }
    if (*got == 0) return outcome;
    outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + *got);
  }
}

// The same, taking the lent blocks and copying each before the next call.
Outcome read_all_blocks(BlockSource& source) {
  Outcome outcome;
  for (;;) {
    auto got = source.next_block();
    if (!got) {
      outcome.failure = got.error();
      return outcome;
    }
    if (got->empty()) return outcome;
    outcome.bytes.insert(outcome.bytes.end(), got->begin(), got->end());
  }
}

struct Case {
  std::size_t length;
  std::size_t inner_step;
  std::size_t reader_chunk;
  std::optional<std::string> failure;
};

class ReadAheadSourceTest : public ::testing::TestWithParam<Case> {};

// Whatever the sizes, the reader sees exactly what a direct reader of the inner source
// sees: the same bytes, then the same end or the same failure, and then again the same.
// Copied out or lent block by block alike.
TEST_P(ReadAheadSourceTest, GivesTheInnerBytesThenItsEndOrFailure) {
  const Case& c = GetParam();
  NumberedSource direct(c.length, c.inner_step, c.failure);
  const Outcome expected = read_all(direct, c.reader_chunk);

  for (const bool lent : {false, true}) {
    SCOPED_TRACE(lent ? "lent blocks" : "copied");
    NumberedSource inner(c.length, c.inner_step, c.failure);
    ReadAheadSource ahead(inner);
    const Outcome got = lent ? read_all_blocks(ahead) : read_all(ahead, c.reader_chunk);
    EXPECT_EQ(got.bytes, expected.bytes);
    EXPECT_EQ(got.failure, expected.failure);
    const Outcome again = lent ? read_all_blocks(ahead) : read_all(ahead, 16);
    EXPECT_TRUE(again.bytes.empty());
    EXPECT_EQ(again.failure, c.failure);
  }
}

constexpr std::size_t kBlock = ReadAheadSource::kBlockBytes;
constexpr std::size_t kAhead = ReadAheadSource::kBlockBytes * ReadAheadSource::kBlockCount;

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadAheadSourceTest,
    ::testing::Values(Case{0, 64 * 1024, 4096, std::nullopt},
                      Case{0, 64 * 1024, 4096, "damaged at the start"},
                      Case{1, 64 * 1024, 7, std::nullopt},
                      Case{kBlock - 1, 1000, 8192, "damaged chunk"},
                      Case{kBlock, 64 * 1024 + 16, kBlock, std::nullopt},
                      Case{3 * kBlock + 5, 64 * 1024, 1 << 20, "damaged chunk"},
                      Case{2 * kAhead + 7, 64 * 1024 + 16, 10240, std::nullopt},
                      Case{2 * kAhead + 7, 500, 10240, "stopped"}));

// A reader that stops early leaves the thread to stop with the object: the inner source
// has read at most the blocks it may hold ahead, and nothing waits for ever.
TEST(ReadAheadSourceStop, StopsReadingWhenDestroyedEarly) {
  NumberedSource inner(100 * kAhead, 64 * 1024, std::nullopt);
  {
    ReadAheadSource ahead(inner);
    std::vector<std::uint8_t> buffer(100);
    auto got = ahead.read(buffer);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(buffer[99], NumberedSource::byte_at(99));
  }
  const int reads = inner.reads.load();
  // Bounded by the blocks it may hold, far from the whole source.
  EXPECT_LE(static_cast<std::size_t>(reads),
            (ReadAheadSource::kBlockCount + 2) * kBlock / (64 * 1024));
}

}  // namespace
}  // namespace lockmere::decrypt
