// Our age codec against the real `age` command, with the passphrase typed on a terminal.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "age/age.hpp"
#include "interop/age_pty.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Not ASCII on purpose: both sides must use the UTF-8 bytes as they are.
const std::string kPassphrase =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln, 42!";
// The command's default work factor is 18; a limit of 22 leaves room as on a real machine.
constexpr int kReaderLimit = 22;

class FileSink : public age::Sink {
 public:
  explicit FileSink(const fs::path& path) : out_(path, std::ios::binary) {}
  Status write(std::span<const std::uint8_t> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!out_) return fail("write failed");
    return {};
  }

 private:
  std::ofstream out_;
};

// Lends room as the program's own file writer does, so the payload's middle chunks are
// sealed in batches on two threads.
class LendingFileSink : public FileSink {
 public:
  using FileSink::FileSink;
  std::span<std::uint8_t> room(std::size_t size) override {
    room_.resize(size);
    return room_;
  }
  Status commit_room(std::size_t size) override { return write(std::span(room_).first(size)); }
  bool lends_room() const override { return true; }

 private:
  std::vector<std::uint8_t> room_;
};

class FileSource : public age::Source {
 public:
  explicit FileSource(const fs::path& path) : in_(path, std::ios::binary) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return bytes;
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class AgeInterop : public ::testing::TestWithParam<std::size_t> {
 protected:
  TempDir dir_;
};

// Seals `plaintext` into a container through a sink of type SinkType in one write, then
// has the age command decrypt it with the passphrase typed at its prompt.
template <typename SinkType>
void expect_age_command_decrypts(const std::filesystem::path& dir, const Bytes& plaintext) {
  {
    SinkType sink(dir / "ours.age");
    auto encryptor = age::Encryptor::start(sink, kPassphrase, 12);
    ASSERT_TRUE(encryptor) << encryptor.error();
    ASSERT_TRUE((*encryptor)->write(plaintext));
    ASSERT_TRUE((*encryptor)->finish());
  }
  PtyCommand command;
  command.argv = {"age", "-d", "-o", (dir / "out").string(), (dir / "ours.age").string()};
  command.prompts = {{"Enter passphrase:", kPassphrase}};
  const PtyResult result = run_with_pty(command);
  ASSERT_EQ(result.exit_code, 0) << result.terminal;
  EXPECT_EQ(result.prompts_answered, 1u);
  EXPECT_EQ(read_bytes(dir / "out"), plaintext);
  EXPECT_EQ(result.terminal.find(kPassphrase), std::string::npos);
}

TEST_P(AgeInterop, AgeCommandDecryptsWhatWeWrite) {
  expect_age_command_decrypts<FileSink>(dir_.path(), pattern(GetParam()));
}

TEST_P(AgeInterop, AgeCommandDecryptsWhatWeSealInBatches) {
  // Past the parameter by 40 chunks, so several batches of middle chunks are sealed.
  expect_age_command_decrypts<LendingFileSink>(dir_.path(), pattern(GetParam() + 40 * 64 * 1024));
}

TEST_P(AgeInterop, WeDecryptWhatTheAgeCommandWrites) {
  const Bytes plaintext = pattern(GetParam());
  write_bytes(dir_ / "plain", plaintext);
  PtyCommand command;
  command.argv = {"age", "-p", "-o", (dir_ / "theirs.age").string(), (dir_ / "plain").string()};
  command.prompts = {{"Enter passphrase", kPassphrase}, {"Confirm passphrase:", kPassphrase}};
  const PtyResult result = run_with_pty(command);
  ASSERT_EQ(result.exit_code, 0) << result.terminal;

  FileSource source(dir_ / "theirs.age");
  auto decryptor = age::Decryptor::read_header(source);
  ASSERT_TRUE(decryptor) << decryptor.error();
  ASSERT_TRUE((*decryptor)->unlock(kPassphrase, kReaderLimit));
  Bytes released;
  Bytes buffer(8192);
  while (true) {
    auto got = (*decryptor)->read(buffer);
    ASSERT_TRUE(got) << got.error();
    if (*got == 0) break;
    released.insert(released.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  EXPECT_EQ(released, plaintext);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgeInterop, ::testing::Values(0, 64 * 1024, 3 * 64 * 1024 + 999));

TEST(AgeInteropPassphrase, AgeCommandRefusesAWrongPassphraseForOurFile) {
  TempDir dir;
  {
    FileSink sink(dir / "ours.age");
    auto encryptor = age::Encryptor::start(sink, kPassphrase, 10);
    ASSERT_TRUE(encryptor);
    ASSERT_TRUE((*encryptor)->write(pattern(10)));
    ASSERT_TRUE((*encryptor)->finish());
  }
  PtyCommand command;
  command.argv = {"age", "-d", (dir / "ours.age").string()};
  command.prompts = {{"Enter passphrase:", kPassphrase + "x"}};
  const PtyResult result = run_with_pty(command);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_TRUE(result.out.empty());
}

}  // namespace
}  // namespace lockmere::test
