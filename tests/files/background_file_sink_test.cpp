// The file writer that runs on a thread of its own: every byte reaches the file in order,
// and the first write error sticks.

#include "files/background_file_sink.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <string>

#include "age/test_io.hpp"
#include "common/unique_fd.hpp"
#include "platform/file_io.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::files {
namespace {

using age::test::ByteVector;
using age::test::sample_bytes;
using Sink = BackgroundFileSink;

// A new, empty file at `path`, open for writing; not valid, with the reason recorded as a
// failure of the test, when it cannot be made.
UniqueFd new_file(const std::filesystem::path& path) {
  auto opened = platform::open_file(path, platform::FileOpening::create_or_replace);
  EXPECT_TRUE(opened) << (opened ? std::string() : opened.error());
  return opened ? std::move(*opened) : UniqueFd();
}

TEST(BackgroundFileSink, WritesEveryByteInOrderAcrossManyBlocks) {
  test::TempDir dir;
  const auto path = dir / "out.bin";
  UniqueFd fd = new_file(path);
  ASSERT_TRUE(fd);
  // More blocks than the sink keeps, so blocks are reused; pieces of odd sizes straddle
  // block ends, and one piece is larger than a whole block.
  const ByteVector data = sample_bytes(Sink::kBlockCount * 3 * Sink::kBlockSize + 12345);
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
  UniqueFd fd = new_file(path);
  ASSERT_TRUE(fd);
  const ByteVector plaintext = sample_bytes(3 * Sink::kBlockSize + 777);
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
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that refuses every write as /dev/full does";
#else
  // /dev/full refuses every write with "No space left on device".
  UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  Sink sink(fd.get());
  const ByteVector data = sample_bytes(Sink::kBlockSize);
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
#endif
}

TEST(BackgroundFileSink, ADroppedSinkWithUnwrittenBlocksStopsCleanly) {
  test::TempDir dir;
  UniqueFd fd = new_file(dir / "out.bin");
  ASSERT_TRUE(fd);
  Sink sink(fd.get());
  ASSERT_TRUE(sink.write(sample_bytes(3 * Sink::kBlockSize)));
  // Leaving without flush() must neither hang nor touch freed memory.
}

}  // namespace
}  // namespace lockmere::files
