// The two pieces of an encryption that run on threads of their own: the writer that puts
// the container on disk and the scrypt run that makes the file's keys.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "age_test_io.hpp"
#include "common/unique_fd.hpp"
#include "encrypt/background_file_sink.hpp"
#include "encrypt/key_derivation.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using age::test::ByteVector;
using Sink = BackgroundFileSink;

ByteVector pattern(std::size_t length) {
  ByteVector bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return bytes;
}

TEST(BackgroundFileSink, WritesEveryByteInOrderAcrossManyBlocks) {
  test::TempDir dir;
  const auto path = dir / "out.bin";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  // More blocks than the sink keeps, so blocks are reused; pieces of odd sizes straddle
  // block ends, and one piece is larger than a whole block.
  const ByteVector data = pattern(Sink::kBlockCount * 3 * Sink::kBlockSize + 12345);
  {
    Sink sink(fd.get());
    std::size_t offset = 0;
    std::size_t piece = 1;
    while (offset < data.size()) {
      const std::size_t n = std::min(piece, data.size() - offset);
      ASSERT_TRUE(sink.write(std::span(data).subspan(offset, n)));
      offset += n;
      piece = piece * 7 % (Sink::kBlockSize + 4099) + 1;
    }
    ASSERT_TRUE(sink.flush());
    ASSERT_TRUE(sink.flush());  // nothing left: a second flush is harmless
  }
  const std::string written = test::read_file(path);
  ASSERT_EQ(written.size(), data.size());
  EXPECT_TRUE(
      std::equal(data.begin(), data.end(), reinterpret_cast<const std::uint8_t*>(written.data())));
}

TEST(BackgroundFileSink, ContainerSealedStraightIntoItsBlocksDecrypts) {
  // The encryptor seals each chunk into room lent by the sink; chunks of 64 KiB + 16 do not
  // divide a block, so blocks are handed over part-filled. The file must still hold every
  // chunk, in order.
  test::TempDir dir;
  const auto path = dir / "out.age";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  const ByteVector plaintext = pattern(3 * Sink::kBlockSize + 777);
  {
    Sink sink(fd.get());
    EXPECT_TRUE(sink.room(Sink::kBlockSize + 1).empty());
    auto encryptor = age::Encryptor::start(sink, "a password of some length", 10);
    ASSERT_TRUE(encryptor) << encryptor.error();
    ASSERT_TRUE((*encryptor)->write(plaintext));
    ASSERT_TRUE((*encryptor)->finish());
    ASSERT_TRUE(sink.flush());
  }
  const std::string file = test::read_file(path);
  age::test::MemorySource source(ByteVector(file.begin(), file.end()));
  auto decryptor = age::Decryptor::read_header(source);
  ASSERT_TRUE(decryptor) << decryptor.error();
  ASSERT_TRUE((*decryptor)->unlock("a password of some length", 10));
  const age::test::Drained drained = age::test::drain(**decryptor);
  ASSERT_TRUE(drained.status) << drained.status.error();
  EXPECT_EQ(drained.plaintext, plaintext);
}

TEST(BackgroundFileSink, KeepsTheFirstWriteErrorForEveryLaterCall) {
  // /dev/full refuses every write with "No space left on device".
  UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  Sink sink(fd.get());
  const ByteVector data = pattern(Sink::kBlockSize);
  // The failure surfaces at the latest when the written blocks are waited for.
  Status status;
  for (int i = 0; i < 2 * static_cast<int>(Sink::kBlockCount) && status; ++i) {
    status = sink.write(data);
  }
  if (status) status = sink.flush();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "No space left on device (os error 28)");
  EXPECT_EQ(sink.write(data).error(), status.error());
  EXPECT_EQ(sink.flush().error(), status.error());
  // No room is lent after a failure; the caller's write() then reports it.
  EXPECT_TRUE(sink.room(Sink::kBlockSize).empty());
}

TEST(BackgroundFileSink, ADroppedSinkWithUnwrittenBlocksStopsCleanly) {
  test::TempDir dir;
  UniqueFd fd(::open((dir / "out.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  Sink sink(fd.get());
  ASSERT_TRUE(sink.write(pattern(3 * Sink::kBlockSize)));
  // Leaving without flush() must neither hang nor touch freed memory.
}

TEST(BackgroundKeyDerivation, MakesKeysThatOpenWithThePasswordAtTheChosenFactor) {
  constexpr std::string_view kPassword = "an example password, 41 chars long or so";
  BackgroundKeyDerivation derivation(SecretString(std::string(kPassword)), [] { return 11; });
  auto keys = derivation.wait();
  ASSERT_TRUE(keys) << keys.error();

  age::test::MemorySink sink;
  auto encryptor = age::Encryptor::start(sink, std::move(*keys));
  ASSERT_TRUE(encryptor) << encryptor.error();
  const ByteVector plaintext = pattern(age::kChunkSize + 10);
  ASSERT_TRUE((*encryptor)->write(plaintext));
  ASSERT_TRUE((*encryptor)->finish());

  const std::string header(sink.bytes().begin(), sink.bytes().begin() + 60);
  EXPECT_NE(header.find(" 11\n"), std::string::npos) << header;
  age::test::MemorySource source(sink.bytes());
  auto decryptor = age::Decryptor::read_header(source);
  ASSERT_TRUE(decryptor) << decryptor.error();
  ASSERT_TRUE((*decryptor)->unlock(kPassword, 11));
  const age::test::Drained drained = age::test::drain(**decryptor);
  ASSERT_TRUE(drained.status) << drained.status.error();
  EXPECT_EQ(drained.plaintext, plaintext);

  // The keys are handed out once.
  EXPECT_EQ(derivation.wait().error(), "the keys of this file were already taken");
}

TEST(BackgroundKeyDerivation, ReportsAFailedDerivationAndStopsCleanlyWhenNotWaitedFor) {
  BackgroundKeyDerivation refused(SecretString("password"), [] { return 0; });
  auto keys = refused.wait();
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error(), "invalid scrypt work factor");

  // Never collected: the destructor waits for the thread and discards the keys.
  BackgroundKeyDerivation unused(SecretString("password"), [] { return 10; });
}

}  // namespace
}  // namespace lockmere::encrypt
