// The archive inside a container, byte for byte: made on a second thread and read ahead,
// it must be exactly the stream the tar writer gives on its own, and for a fixed tree
// exactly the stream earlier versions wrote (peers and old containers compare equal).
// Also the read-ahead queue's order of failures.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encrypt/archive_read_ahead.hpp"
#include "encrypt/container_contents.hpp"
#include "encrypt/encrypt_pipeline.hpp"
#include "encrypt/memory_archive_output.hpp"
#include "encrypt/tar_writer.hpp"
#include "support/item_attributes.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using test::MemoryArchiveOutput;
using test::RecordingApp;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse battery staple";

// Bytes that differ from file to file and from block to block.
std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

class ArchiveStream : public ::testing::Test {
 protected:
  // The decrypted archive of a container made by the whole pipeline.
  std::string archive_in_container(const std::vector<std::string>& inputs) {
    auto made =
        encrypt_selection_with_work_factor(app_, inputs, SecretString(std::string(kPassword)),
                                           (out_ / "out.lmsecure").string(), [] { return 10; });
    EXPECT_TRUE(made) << made.error();
    if (!made) return {};
    auto plain = test::decrypt_container(*made, kPassword);
    EXPECT_TRUE(plain) << plain.error();
    fs::remove(*made);
    return plain ? *plain : std::string();
  }

  // The same selection written by the tar writer alone, on this thread.
  static std::string archive_written_alone(const std::vector<std::string>& inputs) {
    MemoryArchiveOutput memory;
    TarWriter tar(memory, std::nullopt);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string name =
          top_level_name(fs::path(inputs[i]).filename().string(), i + 1, inputs.size());
      Status written = fs::is_directory(inputs[i]) ? tar.append_folder(inputs[i], name)
                                                   : tar.append_file(inputs[i], name);
      EXPECT_TRUE(written) << written.error();
    }
    EXPECT_TRUE(tar.finish());
    return memory.bytes();
  }

  TempDir home_;
  TempDir dir_;
  TempDir out_;
  RecordingApp app_{home_ / "data"};
};

TEST_F(ArchiveStream, ManyFilesAcrossQueueBlocksGiveTheWritersOwnStream) {
  // Sizes on both sides of the tar block, the cipher chunk and the queue's block, many of
  // them, so that entries and data cross every kind of boundary.
  const std::vector<std::size_t> sizes = {0,     1,     511,    512,    513,    65535, 65536,
                                          65537, 70000, 262143, 262144, 262145, 600000};
  fs::create_directories(dir_ / "Docs" / "deeper");
  for (unsigned i = 0; i < 260; ++i) {
    const fs::path file = dir_ / "Docs" / (i % 3 ? "deeper" : "") / ("file" + std::to_string(i));
    write_file(file, pattern(sizes[i % sizes.size()], i));
    test::set_times(file, 1600000000 + i);
  }
  write_file(dir_ / "Docs" / (std::string(120, 'n') + ".txt"), "a long name");
  write_file(dir_ / "Docs" / "locked.txt", "read only");
  fs::permissions(dir_ / "Docs" / "locked.txt", fs::perms::owner_read);
  write_file(dir_ / "single.bin", pattern(100000, 99));
  const std::vector<std::string> inputs = {(dir_ / "Docs").string(),
                                           (dir_ / "single.bin").string()};

  const std::string expected = archive_written_alone(inputs);
  const std::string archived = archive_in_container(inputs);
  ASSERT_GT(expected.size(), 8 * ReadAheadOutput::kBlockSize);
  ASSERT_EQ(archived.size(), expected.size());
  EXPECT_TRUE(archived == expected) << "the archive differs from the writer's own stream";
}

TEST_F(ArchiveStream, AFixedTreeGivesTheStreamEarlierVersionsWrote) {
  // One item per folder, so that no listing order is involved: the whole stream is fixed.
  fs::create_directories(dir_ / "Photos" / "2024");
  write_file(dir_ / "a.txt", "alpha\n");
  write_file(dir_ / "Photos" / "2024" / "beach.jpg", pattern(300000, 7));
  fs::permissions(dir_ / "Photos" / "2024" / "beach.jpg", fs::perms::owner_read);
  test::set_times(dir_ / "a.txt", 1700000000);
  test::set_times(dir_ / "Photos" / "2024" / "beach.jpg", 1600000000);
  test::set_times(dir_ / "Photos" / "2024", 1500000000);
  test::set_times(dir_ / "Photos", 1400000000);

  const std::string archived =
      archive_in_container({(dir_ / "a.txt").string(), (dir_ / "Photos").string()});
  // The archive of this tree as the single-threaded writer made it before reading ahead
  // (taken from a container of that version, decrypted by the age command).
  EXPECT_EQ(archived.size(), 303616u);
  EXPECT_EQ(sha256_hex(archived),
            "0cd763c6b18c7a02fd1d1561c99906670d693980f303e9e8d353d6a6e17c18be");
}

// An output that takes a number of bytes, then fails.
class FailingOutput final : public ArchiveOutput {
 public:
  explicit FailingOutput(std::size_t allowed) : allowed_(allowed) {}
  Status write(std::span<const std::uint8_t> bytes) override {
    if (taken_ + bytes.size() > allowed_) return fail("disk full");
    taken_ += bytes.size();
    return {};
  }
  std::span<std::uint8_t> buffer() override { return {}; }
  Status commit(std::size_t) override { return fail("no buffer"); }
  std::size_t taken() const { return taken_; }

 private:
  std::size_t allowed_;
  std::size_t taken_ = 0;
};

TEST(ReadAhead, TheFirstFailureInArchiveOrderWinsWithItsPart) {
  struct Case {
    const char* what;
    std::size_t output_allows;
    bool producer_fails;
    std::string expected;
  };
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr std::size_t kEntryBytes = 3000 * 1000;  // then 100 * 1000 bytes of end
  const std::vector<Case> cases = {
      {"producer fails after all its bytes are written", 100 * kMiB, true, "producer: no more"},
      {"output fails within the entries", kMiB, false, "part 0: disk full"},
      {"output fails within the end", kEntryBytes + 10, false, "part 1: disk full"},
      {"output fails before the producer's later failure", kMiB, true, "part 0: disk full"},
      {"nothing fails", 100 * kMiB, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CancelToken cancel;
    FailingOutput out(c.output_allows);
    std::size_t produced = 0;
    Status result = write_read_ahead(
        out, cancel,
        [&](ArchiveOutput& archive, const std::function<void()>& next_part) -> Status {
          const std::vector<std::uint8_t> piece(1000, 7);
          while (produced < kEntryBytes) {
            if (auto written = archive.write(piece); !written) return written;
            produced += piece.size();
          }
          next_part();
          for (int i = 0; i < 100; ++i) {
            if (auto written = archive.write(piece); !written) return written;
          }
          if (c.producer_fails) return fail("producer: no more");
          return {};
        },
        [](std::size_t part, const std::string& error) {
          return "part " + std::to_string(part) + ": " + error;
        });
    EXPECT_EQ(result ? std::string() : result.error(), c.expected);
    if (c.expected.starts_with("producer")) EXPECT_EQ(out.taken(), kEntryBytes + 100000);
    if (c.expected.starts_with("part 0")) EXPECT_LE(out.taken(), kMiB);
  }
}

TEST(ReadAhead, ACancelStopsTheProducerAtItsNextWrite) {
  CancelToken cancel;
  MemoryArchiveOutput out;
  std::size_t writes_after_cancel = 0;
  Status result = write_read_ahead(
      out, cancel,
      [&](ArchiveOutput& archive, const std::function<void()>&) -> Status {
        const std::vector<std::uint8_t> piece(512, 1);
        for (int i = 0;; ++i) {
          if (i == 100) cancel.request();
          Status written = archive.write(piece);
          if (i >= 100) ++writes_after_cancel;
          if (!written) return written;
        }
      },
      [](std::size_t, const std::string& error) { return error; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "stopped on request");
  EXPECT_EQ(writes_after_cancel, 1u);
}

}  // namespace
}  // namespace lockmere::encrypt
