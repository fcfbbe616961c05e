// Opening chunks on two threads must be indistinguishable from opening them one at a time:
// the same plaintext released, then the same error, for every shape of payload, whatever
// part of a batch the damage falls into.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "age/crypto.hpp"
#include "age/header.hpp"
#include "age/keys.hpp"
#include "age/test_io.hpp"

namespace lockmere::age::test {
namespace {

constexpr int kLog2N = 10;
constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr std::size_t kSealed = kChunkSize + 16;

struct Chunk {
  std::size_t size;
  bool last;
};

// A real container from our writer, its payload replaced by chunks of the given sizes and
// flags, sealed with the container's own payload key, so that shapes our writer never
// makes (an empty final chunk, a last chunk in the middle) can be built too.
class Containers {
 public:
  Containers() {
    MemorySink sink;
    auto encryptor = Encryptor::start(sink, kPassphrase, kLog2N);
    EXPECT_TRUE(encryptor && (*encryptor)->finish());
    const ByteVector& file = sink.bytes();
    const std::string text(file.begin(), file.end());
    const std::size_t header_end = text.find('\n', text.find("\n---") + 1) + 1;
    prefix_.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header_end + 16));

    auto header = parse_header(text.substr(0, header_end));
    auto stanza = header ? find_scrypt_stanza(*header) : fail("no header");
    EXPECT_TRUE(stanza && *stanza);
    FileKey file_key;
    EXPECT_TRUE(unwrap_file_key(kPassphrase, **stanza, file_key).value_or(false));
    Key key;
    EXPECT_TRUE(payload_key(file_key.span(), Bytes(prefix_).last(16), key));
    auto aead = ChaChaPoly::create(key.span());
    EXPECT_TRUE(aead);
    aead_.emplace(std::move(*aead));
  }

  ByteVector make(const std::vector<Chunk>& chunks) {
    ByteVector file = prefix_;
    const ByteVector plaintext = plaintext_of(chunks);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      ByteVector sealed(plaintext.begin() + static_cast<std::ptrdiff_t>(offset),
                        plaintext.begin() + static_cast<std::ptrdiff_t>(offset + chunks[i].size));
      sealed.resize(chunks[i].size + 16);
      const MutableBytes all(sealed);
      EXPECT_TRUE(
          aead_->seal(chunk_nonce(i, chunks[i].last), all.first(chunks[i].size), all.last(16)));
      file.insert(file.end(), sealed.begin(), sealed.end());
      offset += chunks[i].size;
    }
    return file;
  }

  static ByteVector plaintext_of(const std::vector<Chunk>& chunks) {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.size;
    return sample_bytes(total);
  }

  std::size_t payload_start() const { return prefix_.size(); }

 private:
  ByteVector prefix_;
  std::optional<ChaChaPoly> aead_;
};

// Full middle chunks, then a last chunk of `last_size`.
std::vector<Chunk> stream(std::size_t full, std::size_t last_size) {
  std::vector<Chunk> chunks(full, Chunk{kChunkSize, false});
  chunks.push_back({last_size, true});
  return chunks;
}

// Fails every read once `limit` bytes have been handed out, as a failing disk would.
class FailingSource : public Source {
 public:
  FailingSource(ByteVector bytes, std::size_t limit) : inner_(std::move(bytes)), limit_(limit) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (given_ >= limit_) return fail("the disk failed");
    auto got = inner_.read(buffer.first(std::min(buffer.size(), limit_ - given_)));
    if (got) given_ += *got;
    return got;
  }

 private:
  MemorySource inner_;
  std::size_t limit_;
  std::size_t given_ = 0;
};

struct ReadOutcome {
  ByteVector released;
  std::string error;  // empty when the payload was accepted
  std::string error_again;
};

ReadOutcome read_all(Source& source, bool two_threads, std::size_t read_size) {
  auto decryptor = Decryptor::read_header(source);
  EXPECT_TRUE(decryptor);
  if (!decryptor) return {};
  EXPECT_TRUE((*decryptor)->unlock(kPassphrase, kLog2N));
  if (two_threads) (*decryptor)->open_chunks_on_two_threads();
  Drained drained = drain(**decryptor, read_size);
  ReadOutcome run{std::move(drained.plaintext), drained.status ? "" : drained.status.error(), ""};
  ByteVector buffer(read_size);
  auto again = (*decryptor)->read(buffer);
  run.error_again = again ? "" : again.error();
  if (again) EXPECT_EQ(*again, 0u);
  return run;
}

// Read sizes that give batches of two, four and sixteen chunks, one that leaves a part of a
// chunk over, and one too small for a batch.
constexpr std::size_t kReadSizes[] = {2 * kChunkSize, 4 * kChunkSize, 16 * kChunkSize,
                                      16 * kChunkSize + 5000, kChunkSize + 1};

void expect_same_on_two_threads(const std::string& name, const ByteVector& file,
                                std::size_t released, const std::string& error,
                                const ByteVector& plaintext) {
  SCOPED_TRACE(name);
  MemorySource one_source(file, 5000);
  const ReadOutcome one = read_all(one_source, false, 8192);
  EXPECT_EQ(one.error, error);
  EXPECT_EQ(one.error_again, error);
  ASSERT_LE(released, plaintext.size());
  EXPECT_TRUE(one.released == ByteVector(plaintext.begin(),
                                         plaintext.begin() + static_cast<std::ptrdiff_t>(released)))
      << one.released.size() << " bytes released";
  for (const std::size_t read_size : kReadSizes) {
    // Small pieces from the input only where a read makes a batch of sixteen.
    for (const std::size_t piece :
         {SIZE_MAX, read_size == 16 * kChunkSize ? std::size_t{777} : SIZE_MAX}) {
      MemorySource source(file, piece);
      const ReadOutcome two = read_all(source, true, read_size);
      EXPECT_EQ(two.error, one.error) << "reads of " << read_size << ", pieces of " << piece;
      EXPECT_EQ(two.error_again, one.error_again) << "reads of " << read_size;
      EXPECT_TRUE(two.released == one.released)
          << "reads of " << read_size << ", pieces of " << piece << ": " << two.released.size()
          << " bytes released";
    }
  }
}

TEST(AgeTwoThreadRead, ReleasesAndRefusesExactlyAsOneChunkAtATime) {
  Containers containers;
  const std::size_t start = containers.payload_start();
  const std::string kDamaged = "the encrypted data is damaged";
  const std::string kTruncated = "the encrypted file is truncated";
  const std::string kAfterEnd = "unexpected data after the end of the encrypted payload";

  const auto long_stream = stream(20, 1000);  // batches of 16, then 4, then the last
  const ByteVector long_file = containers.make(long_stream);
  const ByteVector long_plain = Containers::plaintext_of(long_stream);
  const auto flipped = [&](std::vector<std::size_t> chunks, std::size_t at = 100) {
    ByteVector file = long_file;
    for (const std::size_t chunk : chunks) file[start + chunk * kSealed + at] ^= 0x20;
    return file;
  };
  const auto cut = [&](std::size_t size) {
    return ByteVector(long_file.begin(),
                      long_file.begin() + static_cast<std::ptrdiff_t>(start + size));
  };

  struct Case {
    std::string name;
    std::vector<Chunk> chunks;  // the payload as sealed, before any change
    ByteVector file;
    std::size_t released;
    std::string error;
  };
  std::vector<Case> cases = {
      {"an exact multiple of the chunk size", stream(18, kChunkSize), {}, 19 * kChunkSize, ""},
      {"full chunks and a short last one", long_stream, long_file, 20 * kChunkSize + 1000, ""},
      {"an empty payload", {{0, true}}, {}, 0, ""},
      {"a single short chunk", {{500, true}}, {}, 500, ""},
      {"two chunks", stream(1, 7), {}, kChunkSize + 7, ""},
      {"an empty final chunk after full chunks",
       stream(17, 0),
       {},
       17 * kChunkSize,
       "the encrypted payload ends with an empty chunk"},
      {"a last chunk in the middle", {}, {}, 6 * kChunkSize, kAfterEnd},
  };
  // The middle chunk flagged last, followed by chunks sealed as they should be.
  cases.back().chunks = stream(20, 1000);
  cases.back().chunks[5].last = true;

  // Damage in the first chunk, in either half of a batch of four and of sixteen, in the
  // batch after, and in the last chunk; in the tag as well as in the data.
  for (const std::size_t chunk : {0, 1, 2, 3, 7, 8, 12, 15, 16, 18, 19}) {
    cases.push_back({"chunk " + std::to_string(chunk) + " damaged", long_stream, flipped({chunk}),
                     chunk * kChunkSize, kDamaged});
  }
  cases.push_back({"chunk 10's tag damaged", long_stream, flipped({10}, kSealed - 3),
                   10 * kChunkSize, kDamaged});
  cases.push_back(
      {"chunks 9 and 3 damaged", long_stream, flipped({9, 3}), 3 * kChunkSize, kDamaged});
  cases.push_back({"the short last chunk damaged", long_stream, flipped({20}, 5), 20 * kChunkSize,
                   kDamaged + " or truncated"});
  for (const std::size_t boundary : {1, 2, 4, 16, 17, 20}) {
    cases.push_back({"cut after chunk " + std::to_string(boundary), long_stream,
                     cut(boundary * kSealed), boundary * kChunkSize, kTruncated});
  }
  cases.push_back({"cut inside chunk 9", long_stream, cut(9 * kSealed + 300), 9 * kChunkSize,
                   kDamaged + " or truncated"});
  cases.push_back(
      {"cut inside a tag", long_stream, cut(5 * kSealed + 7), 5 * kChunkSize, kTruncated});
  cases.push_back({"cut one byte short of a chunk", long_stream, cut(3 * kSealed - 1),
                   2 * kChunkSize, kDamaged + " or truncated"});

  const auto exact = stream(18, kChunkSize);
  for (const std::size_t extra : {std::size_t{1}, std::size_t{16}, 3 * kSealed}) {
    ByteVector appended = containers.make(exact);
    appended.resize(appended.size() + extra, 0x5a);
    cases.push_back({std::to_string(extra) + " bytes after a full last chunk", exact, appended,
                     19 * kChunkSize, kAfterEnd});
  }
  ByteVector after_short = long_file;
  after_short.push_back(0);
  cases.push_back({"a byte after a short last chunk", long_stream, after_short, 20 * kChunkSize,
                   kDamaged + " or truncated"});

  for (Case& c : cases) {
    const ByteVector file = c.file.empty() ? containers.make(c.chunks) : c.file;
    expect_same_on_two_threads(c.name, file, c.released, c.error,
                               Containers::plaintext_of(c.chunks));
  }
}

TEST(AgeTwoThreadRead, AFailingInputIsReportedWhereOneChunkAtATimeWouldMeetIt) {
  Containers containers;
  const auto chunks = stream(20, 1000);
  const ByteVector file = containers.make(chunks);
  const ByteVector plaintext = Containers::plaintext_of(chunks);
  const std::size_t start = containers.payload_start();
  // The look-ahead byte decides whether a full chunk is a middle one: failing just before
  // it or just after it changes how much is released.
  const struct {
    std::size_t limit;
    std::size_t released;
  } cases[] = {
      {start + 2 * kSealed, kChunkSize},
      {start + 2 * kSealed + 1, 2 * kChunkSize},
      {start + 9 * kSealed + 500, 9 * kChunkSize},
      {start + 17 * kSealed + 1, 17 * kChunkSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("failing after " + std::to_string(c.limit - start) + " payload bytes");
    FailingSource one_source(file, c.limit);
    const ReadOutcome one = read_all(one_source, false, 8192);
    EXPECT_EQ(one.error, "the disk failed");
    EXPECT_EQ(one.released.size(), c.released);
    for (const std::size_t read_size : kReadSizes) {
      FailingSource source(file, c.limit);
      const ReadOutcome two = read_all(source, true, read_size);
      EXPECT_EQ(two.error, one.error) << "reads of " << read_size;
      EXPECT_EQ(two.error_again, one.error_again) << "reads of " << read_size;
      EXPECT_TRUE(two.released == one.released) << "reads of " << read_size;
    }
  }
}

TEST(AgeTwoThreadRead, OpensSeveralChunksInOneRead) {
  Containers containers;
  const ByteVector file = containers.make(stream(40, 10));
  MemorySource source(file);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_TRUE(decryptor);
  ASSERT_TRUE((*decryptor)->unlock(kPassphrase, kLog2N));
  (*decryptor)->open_chunks_on_two_threads();
  ByteVector buffer(16 * kChunkSize);
  auto got = (*decryptor)->read(buffer);
  ASSERT_TRUE(got);
  // One chunk at a time, a read never returns more than one chunk.
  EXPECT_EQ(*got, 16 * kChunkSize);
  const ByteVector plaintext = Containers::plaintext_of(stream(40, 10));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), plaintext.begin()));
  EXPECT_LE(source.consumed(), containers.payload_start() + 16 * kSealed + 1);
}

}  // namespace
}  // namespace lockmere::age::test
