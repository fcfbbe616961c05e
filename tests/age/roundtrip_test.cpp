// Our writer and reader together: payload sizes around the chunk boundaries, both
// writing paths, the layout of what is written, and damage the reader must catch.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "age/age.hpp"
#include "age/test_io.hpp"

namespace lockmere::age::test {
namespace {

// decrypt() also passes this as the limit for unlock(), so files made here sit exactly on the
// limit. Several tests look for it in the header as the text " 10\n" and must change with it.
constexpr int kLog2N = 10;  // fast; the work factor is the caller's choice
constexpr std::string_view kPassphrase = "correct horse battery staple";
// Every sealed chunk is this much longer than its plaintext.
constexpr std::size_t kTag = 16;

// Each byte depends only on its index, so a shorter pattern is a prefix of a longer one, which the
// damage test relies on. The i / 7 term breaks the period of 256: index 0 gives 0, index 256 gives
// 36.
ByteVector pattern(std::size_t length) {
  ByteVector bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  return bytes;
}

enum class WritePath { kWrite, kBufferCommit };

// Returns everything the sink holds, not just this call's output, so each file needs a fresh sink.
// The caller owns the sink and can count its writes afterwards.
ByteVector encrypt(const ByteVector& plaintext, WritePath path, MemorySink& sink,
                   std::string_view passphrase = kPassphrase) {
  auto encryptor = Encryptor::start(sink, passphrase, kLog2N);
  EXPECT_TRUE(encryptor) << encryptor.error();
  std::span<const std::uint8_t> rest(plaintext);
  if (path == WritePath::kWrite) {
    // Uneven pieces, so writes straddle chunk boundaries.
    while (!rest.empty()) {
      // With age's 64 KiB chunks, the seventh piece covers bytes 60042 to 70048 and so crosses the
      // boundary at 65536.
      const std::size_t n = std::min<std::size_t>(rest.size(), 10007);
      EXPECT_TRUE((*encryptor)->write(rest.first(n)));
      rest = rest.subspan(n);
    }
  } else {
    while (!rest.empty()) {
      // The space is asked for again in each round, because a commit uses up part of it.
      const std::span<std::uint8_t> space = (*encryptor)->buffer();
      // The cap of 40000 leaves part of a larger buffer unfilled, so commits of less than the
      // offered space are tried too.
      const std::size_t n = std::min({space.size(), rest.size(), std::size_t{40000}});
      std::copy_n(rest.begin(), n, space.begin());
      EXPECT_TRUE((*encryptor)->commit(n));
      rest = rest.subspan(n);
    }
  }
  // For an empty plaintext neither loop runs, and finish() alone has to produce the one empty
  // chunk.
  EXPECT_TRUE((*encryptor)->finish());
  return sink.bytes();
}

// A failure in reading the header or unlocking comes back as a status with no plaintext. Only a
// failure while draining can come with plaintext, namely what was released before it.
Drained decrypt(const ByteVector& file, std::string_view passphrase = kPassphrase) {
  MemorySource source(file);
  auto decryptor = Decryptor::read_header(source);
  if (!decryptor) return {{}, std::unexpected(decryptor.error())};
  if (auto unlocked = (*decryptor)->unlock(passphrase, kLog2N); !unlocked) {
    return {{}, unlocked};
  }
  return drain(**decryptor);
}

// Finds the line break before the MAC line, then the one that ends it, and counts up to and
// including that one. In "v\n-> s\nb\n--- m\n" these are at 8 and 14, so the length is 15. The
// file must hold a complete header.
std::size_t header_length(const ByteVector& file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  return text.find('\n', text.find("\n---") + 1) + 1;
}

class AgeRoundTrip : public ::testing::TestWithParam<std::tuple<std::size_t, WritePath>> {};

TEST_P(AgeRoundTrip, DecryptsToTheSameBytesWithTheStandardLayout) {
  const auto [length, path] = GetParam();
  const ByteVector plaintext = pattern(length);
  MemorySink sink;
  const ByteVector file = encrypt(plaintext, path, sink);

  // Chunks are full except the last, which is never empty unless it is the only one.
  const std::size_t chunks = std::max<std::size_t>(1, (length + kChunkSize - 1) / kChunkSize);
  // The 16 is the payload nonce. For kChunkSize + 1 bytes there are two chunks and so 32 bytes of
  // tags; for no bytes there is one chunk that is nothing but its tag.
  EXPECT_EQ(file.size(), header_length(file) + 16 + length + chunks * kTag);
  // The header with its nonce goes out in one write, then every chunk in one write.
  EXPECT_EQ(sink.writes(), 1 + chunks);

  const Drained drained = decrypt(file);
  ASSERT_TRUE(drained.status) << drained.status.error();
  EXPECT_EQ(drained.plaintext, plaintext);
}

// Six lengths by two paths make twelve tests. At exactly kChunkSize the writer must make one full
// last chunk and not add an empty one.
INSTANTIATE_TEST_SUITE_P(
    Lengths, AgeRoundTrip,
    ::testing::Combine(::testing::Values(0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                         3 * kChunkSize + 12345),
                       ::testing::Values(WritePath::kWrite, WritePath::kBufferCommit)));

TEST(AgeWriter, WritesOneScryptStanzaWithFreshRandomnessEachTime) {
  MemorySink first_sink;
  MemorySink second_sink;
  const ByteVector first = encrypt(pattern(100), WritePath::kWrite, first_sink);
  const ByteVector second = encrypt(pattern(100), WritePath::kWrite, second_sink);
  const std::string header(first.begin(), first.begin() + header_length(first));
  EXPECT_TRUE(header.starts_with("age-encryption.org/v1\n-> scrypt ")) << header;
  EXPECT_NE(header.find(" 10\n"), std::string::npos) << header;
  // Salt, file key and nonce are fresh: nothing but the fixed text is shared.
  ASSERT_EQ(first.size(), second.size());
  // What follows the fixed text is the salt: 16 bytes take 22 characters in unpadded base64.
  const std::size_t fixed = std::string("age-encryption.org/v1\n-> scrypt ").size();
  EXPECT_FALSE(
      std::equal(first.begin() + fixed, first.begin() + fixed + 22, second.begin() + fixed));
  // The last 116 bytes are the sealed chunk, 100 of data and 16 of tag. Plaintext and passphrase
  // are the same in both files, so a difference here comes from fresh keys.
  EXPECT_FALSE(std::equal(first.end() - 116, first.end(), second.end() - 116));
}

TEST(AgeWriter, RefusesUseAfterFinish) {
  MemorySink sink;
  auto encryptor = Encryptor::start(sink, kPassphrase, kLog2N);
  ASSERT_TRUE(encryptor);
  ASSERT_TRUE((*encryptor)->finish());
  EXPECT_FALSE((*encryptor)->write(as_bytes("late")));
  // buffer() has no error to return, so an empty span is its refusal.
  EXPECT_TRUE((*encryptor)->buffer().empty());
  EXPECT_FALSE((*encryptor)->finish());
}

TEST(AgeWriter, PassesOnTheSinksFailure) {
  struct FullDisk : Sink {
    // The one write let through is the header with its nonce, so start() succeeds and the first
    // chunk is what fails.
    int allowed = 1;
    Status write(std::span<const std::uint8_t>) override {
      if (allowed-- > 0) return {};
      return fail("No space left on device (os error 28)");
    }
  } sink;
  auto encryptor = Encryptor::start(sink, kPassphrase, kLog2N);
  ASSERT_TRUE(encryptor);
  // The byte beyond a full chunk shows that the chunk is not the last, so it is sealed and sent
  // during write() rather than held until finish().
  const ByteVector data = pattern(kChunkSize + 1);
  const Status written = (*encryptor)->write(data);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");
  // After a lost chunk, finish() must not report a complete file.
  EXPECT_FALSE((*encryptor)->finish());
}

TEST(AgeReader, WrongPassphraseIsRefusedWithoutNamingIt) {
  MemorySink sink;
  const ByteVector file = encrypt(pattern(10), WritePath::kWrite, sink);
  // The wrong passphrase is the right one plus a letter, so a comparison of only the common part
  // would be noticed.
  const Drained drained = decrypt(file, "correct horse battery stapler");
  ASSERT_FALSE(drained.status);
  EXPECT_EQ(drained.status.error(), "incorrect passphrase");
}

TEST(AgeReader, UsesPassphraseBytesExactlyAsGiven) {
  // "é" precomposed versus "e" + combining acute: equal after normalisation, not as bytes.
  MemorySink sink;
  const ByteVector file = encrypt(pattern(10), WritePath::kWrite, sink, "caf\xC3\xA9");
  EXPECT_FALSE(decrypt(file, "cafe\xCC\x81").status);
  EXPECT_FALSE(decrypt(file, "caf\xC3\xA9 ").status);
  // The exact bytes do open the file, so the two refusals above are due to the passphrase and not
  // to the file.
  EXPECT_TRUE(decrypt(file, "caf\xC3\xA9").status);
}

TEST(AgeReader, RefusesWorkFactorAboveTheLimitBeforeDerivingAnything) {
  MemorySink sink;
  const ByteVector file = encrypt(pattern(10), WritePath::kWrite, sink);
  MemorySource source(file);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_TRUE(decryptor);
  const Status unlocked = (*decryptor)->unlock(kPassphrase, kLog2N - 1);
  ASSERT_FALSE(unlocked);
  EXPECT_EQ(unlocked.error(), "the scrypt work factor 10 is above this machine's limit of 9");
  // The refusal leaves the decryptor usable: the same object unlocks once the limit is high
  // enough.
  EXPECT_TRUE((*decryptor)->unlock(kPassphrase, kLog2N));
}

TEST(AgeReader, ReadsNoFurtherThanItsOwnBuffer) {
  MemorySink sink;
  const ByteVector file = encrypt(pattern(5 * kChunkSize), WritePath::kWrite, sink);
  MemorySource source(file);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_TRUE(decryptor);
  // The bound is the header, the nonce, one sealed chunk and one byte more, which tells whether
  // that chunk is the last. The file has five chunks, so reading it whole would break the bound.
  EXPECT_LE(source.consumed(), header_length(file) + 16 + kChunkSize + kTag + 1);
}

TEST(AgeReader, RefusesNonCanonicalStanzaFields) {
  MemorySink sink;
  const ByteVector good = encrypt(pattern(10), WritePath::kWrite, sink);
  const std::string text(good.begin(), good.end());
  struct Case {
    std::string from, to, error;
  };
  // All of these must fail in read_header(), before a passphrase is asked for. Letters after the
  // digits may not be ignored, 64 is a number but out of range, and an extra space makes an empty
  // field that the line parser refuses before the scrypt fields are looked at.
  const Case cases[] = {
      {" 10\n", " 10aaaa\n", "malformed scrypt stanza: invalid work factor"},
      {" 10\n", " 64\n", "malformed scrypt stanza: invalid work factor"},
      {" 10\n", " 10 \n", "malformed age header: invalid stanza line"},
      {"-> scrypt", "-> scrypt  ", "malformed age header: invalid stanza line"},
      {"age-encryption.org/v1\n", "age-encryption.org/v2\n", "not an age v1 file"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    // The header comes first in the file, so the first match is in it even if the random payload
    // holds the same bytes.
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    MemorySource source(ByteVector(changed.begin(), changed.end()));
    auto decryptor = Decryptor::read_header(source);
    ASSERT_FALSE(decryptor) << c.to;
    EXPECT_EQ(decryptor.error(), c.error) << c.to;
  }
}

TEST(AgeReader, RefusesOtherFilesAfterReadingLittle) {
  ByteVector zip = pattern(1 << 20);
  const std::string_view magic = "PK\x03\x04";
  std::copy(magic.begin(), magic.end(), zip.begin());
  MemorySource source(zip);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_FALSE(decryptor);
  EXPECT_EQ(decryptor.error(), "not an age v1 file");
  // The file is 1 MiB long, so this bound shows that it was refused from its first part alone.
  EXPECT_LE(source.consumed(), kChunkSize + kTag + 1);

  MemorySource empty(ByteVector{});
  EXPECT_FALSE(Decryptor::read_header(empty));
}

TEST(AgeReader, ReportsDamageAndReleasesOnlyAuthenticatedChunks) {
  const ByteVector plaintext = pattern(3 * kChunkSize + 100);
  MemorySink sink;
  const ByteVector file = encrypt(plaintext, WritePath::kWrite, sink);
  // Where the first sealed chunk starts, after the 16-byte nonce. Chunk n, counted from zero,
  // starts at payload + n * sealed.
  const std::size_t payload = header_length(file) + 16;
  const std::size_t sealed = kChunkSize + kTag;

  struct Case {
    std::string name;
    ByteVector file;
    std::size_t released;  // plaintext bytes handed out before the error
    std::string error;
  };
  ByteVector flipped_second = file;
  flipped_second[payload + sealed + 5] ^= 1;
  ByteVector flipped_header = file;
  flipped_header[header_length(file) - 10] ^= 1;  // inside the MAC, still valid base64
  MemorySink sink_full;
  const ByteVector cut_at_boundary(file.begin(), file.begin() + payload + 2 * sealed);
  const ByteVector cut_inside(file.begin(), file.end() - 1);
  // Data after a short last chunk looks like damage to that chunk; after a full last
  // chunk it is recognised as appended data.
  ByteVector trailing = encrypt(pattern(2 * kChunkSize), WritePath::kWrite, sink_full);
  trailing.push_back(0);
  const ByteVector only_header(file.begin(), file.begin() + payload);

  // The released count is the whole chunks before the fault. Cut after two of four chunks, both
  // still authenticate as middle chunks and are handed out; only the missing last chunk gives the
  // cut away.
  const Case cases[] = {
      {"flipped second chunk", flipped_second, kChunkSize, "the encrypted data is damaged"},
      {"cut at a chunk boundary", cut_at_boundary, 2 * kChunkSize,
       "the encrypted file is truncated"},
      {"cut inside the last chunk", cut_inside, 3 * kChunkSize,
       "the encrypted data is damaged or truncated"},
      {"trailing byte", trailing, 2 * kChunkSize,
       "unexpected data after the end of the encrypted payload"},
      {"no chunks", only_header, 0, "the encrypted file is truncated"},
  };
  for (const Case& c : cases) {
    const Drained drained = decrypt(c.file);
    ASSERT_FALSE(drained.status) << c.name;
    EXPECT_EQ(drained.status.error(), c.error) << c.name;
    // This also holds for the trailing-byte file, whose own plaintext is the first two chunks of
    // this pattern.
    EXPECT_EQ(drained.plaintext, ByteVector(plaintext.begin(), plaintext.begin() + c.released))
        << c.name;
  }
  // A damaged MAC is caught at unlocking, before any plaintext.
  const Drained bad_mac = decrypt(flipped_header);
  ASSERT_FALSE(bad_mac.status);
  // The MAC differs from run to run, and flipping the lowest bit can lead out of the base64
  // alphabet, as 'A' becomes '@'. The error is then about the MAC line and not about a mismatch.
  EXPECT_TRUE(bad_mac.status.error().starts_with("the header MAC does not match") ||
              bad_mac.status.error() == "malformed age header: invalid MAC line")
      << bad_mac.status.error();
}

TEST(AgeReader, RefusesEveryDamagedOrCutHeader) {
  MemorySink sink;
  const ByteVector good = encrypt(pattern(10), WritePath::kWrite, sink);
  const std::size_t header_and_nonce = header_length(good) + 16;
  // The nonce is included although the header MAC does not cover it: the payload key depends on
  // it, so a changed nonce makes the first chunk fail. A work factor changed from 10 to 11 is
  // refused by the limit.
  for (std::size_t i = 0; i < header_and_nonce; ++i) {
    for (const std::uint8_t bit : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      ByteVector damaged = good;
      damaged[i] ^= bit;
      EXPECT_FALSE(decrypt(damaged).status) << "byte " << i << " bit " << int{bit};
    }
    // Keeps the first i bytes, from an empty file up to one that lacks only the last byte of the
    // nonce.
    const ByteVector cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_FALSE(decrypt(cut).status) << "cut at " << i;
  }
}

TEST(AgeReader, KeepsFailingAfterAnError) {
  MemorySink sink;
  ByteVector file = encrypt(pattern(10), WritePath::kWrite, sink);
  // The last byte belongs to the tag of the only chunk, so the header still unlocks and the first
  // read is what fails.
  file.back() ^= 1;
  MemorySource source(file);
  auto decryptor = Decryptor::read_header(source);
  ASSERT_TRUE(decryptor);
  ASSERT_TRUE((*decryptor)->unlock(kPassphrase, kLog2N));
  ByteVector buffer(100);
  EXPECT_FALSE((*decryptor)->read(buffer));
  // A second read that returned 0 would look like the normal end of the file, and a caller could
  // take the damaged file for a complete one.
  EXPECT_FALSE((*decryptor)->read(buffer));
}

}  // namespace
}  // namespace lockmere::age::test
