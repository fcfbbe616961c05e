// Runs every shared age test vector through the reader and checks that it ends in the
// vector's expected class, and that exactly the expected plaintext was released.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "age/decryptor.hpp"
#include "age/test_io.hpp"

namespace lockmere::age::test {
namespace {

namespace fs = std::filesystem;

// Each file in the vector directory becomes one test, and a vector's own header fields decide how
// it is run. load_vector splits it into those fields and the age file, a run_with function pushes
// that file through header reading, unlocking and payload draining, and the stage that stops it is
// turned into an Outcome. expect_outcome then compares the class and the hash of the released
// plaintext with the fields. Armored vectors only have to be refused, and vectors without a
// passphrase are tried with an arbitrary one and then, if given, with their file key.
const fs::path kVectorDir = fs::path(LOCKMERE_TESTDATA) / "age";
// Stands in for this machine's calibrated limit, so the genuine log2 N = 23 vector is
// refused without running a multi-gigabyte scrypt.
constexpr int kTestMaxLog2N = 22;

// A multimap, because a key may repeat: a vector can list several passphrases and each is tried.
// get() returns just one match, so it suits keys that occur once.
struct Vector {
  std::multimap<std::string, std::string> fields;
  ByteVector file;

  std::optional<std::string> get(const std::string& key) const {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  }
};

// Inflates into a buffer that doubles when full, as the unpacked size is not known beforehand: 100
// compressed bytes start with 1424 bytes of room, then 2848. Truncated or corrupt input ends the
// loop with a code other than Z_STREAM_END, which fails the test.
ByteVector inflate_zlib(const ByteVector& compressed) {
  ByteVector out(compressed.size() * 4 + 1024);
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Without free room inflate could make no progress and would end the loop early with
    // Z_BUF_ERROR. The output pointer is recomputed from total_out each round because resize may
    // move the buffer.
    if (zs.total_out == out.size()) out.resize(out.size() * 2);
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

Vector load_vector(const std::string& name) {
  std::ifstream in(kVectorDir / name, std::ios::binary);
  // istreambuf_iterator keeps whitespace bytes, which the binary part needs. The extra parentheses
  // stop the line from being parsed as a function declaration.
  const ByteVector raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  // The first blank line ends the text fields; everything after it is file content, even if it
  // holds further blank lines.
  const std::size_t split = text.find("\n\n");
  Vector vector;
  std::string_view head = text.substr(0, split);
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    const std::size_t colon = line.find(": ");
    vector.fields.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    // The last field has no newline left, since the split cut it off, so npos means that the whole
    // rest is consumed.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
  }
  vector.file.assign(raw.begin() + static_cast<std::ptrdiff_t>(split + 2), raw.end());
  // An absent field compares unequal to "zlib", so such a file is kept as it was read.
  if (vector.get("compressed") == "zlib") vector.file = inflate_zlib(vector.file);
  return vector;
}

std::string sha256_hex(const ByteVector& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Takes two digits at a time, so "0a1f" gives the bytes 10 and 31. An odd last digit is dropped,
// and a pair that does not start with a hex digit makes stoi throw.
ByteVector from_hex(const std::string& hex) {
  ByteVector out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Where a vector ended up, in the vectors' own vocabulary.
struct Outcome {
  std::string expect;
  ByteVector released;
  std::string error;
};

// The plaintext is kept on failure too, because a payload failure vector also fixes what may come
// out before the error.
Outcome finish_payload(Decryptor& decryptor) {
  Drained drained = drain(decryptor, 5000);
  if (drained.status) return {"success", std::move(drained.plaintext), ""};
  return {"payload failure", std::move(drained.plaintext), drained.status.error()};
}

// Unlock errors arrive only as text, so the class hangs on the exact wording; rewording a message
// in the reader means changing it here.
Outcome classify_unlock_error(const std::string& error) {
  if (error == "incorrect passphrase" || error == "the file is not encrypted with a passphrase") {
    return {"no match", {}, error};
  }
  if (error.starts_with("the header MAC does not match")) return {"HMAC failure", {}, error};
  // A work factor above the machine's limit is a header failure in the vectors' terms.
  if (error.starts_with("the scrypt work factor")) return {"header failure", {}, error};
  // An unknown message gets a class of its own, so that it shows up as a mismatch instead of
  // passing for a known failure.
  return {"unexpected unlock error", {}, error};
}

Outcome run_with_passphrase(const Vector& vector, const std::string& passphrase) {
  MemorySource source(vector.file, 777);
  auto decryptor = Decryptor::read_header(source);
  if (!decryptor) return {"header failure", {}, decryptor.error()};
  if (auto unlocked = (*decryptor)->unlock(passphrase, kTestMaxLog2N); !unlocked) {
    return classify_unlock_error(unlocked.error());
  }
  return finish_payload(**decryptor);
}

Outcome run_with_file_key(const Vector& vector, const ByteVector& file_key) {
  MemorySource source(vector.file, 777);
  auto decryptor = Decryptor::read_header(source);
  if (!decryptor) return {"header failure", {}, decryptor.error()};
  // The cast is unchecked: it relies on read_header having made a StreamDecryptor, the type
  // through which the file key is accepted.
  auto& stream = static_cast<StreamDecryptor&>(**decryptor);
  if (auto unlocked = stream.unlock_with_file_key(file_key); !unlocked) {
    return classify_unlock_error(unlocked.error());
  }
  return finish_payload(stream);
}

// The vector must have an "expect" field, which the test asserts before it gets here.
void expect_outcome(const Vector& vector, const Outcome& outcome) {
  const std::string expect = *vector.get("expect");
  EXPECT_EQ(outcome.expect, expect) << "error: " << outcome.error;
  if (expect == "success" || expect == "payload failure") {
    // A vector without a "payload" field must release nothing, hence the hash of empty input as
    // the fallback.
    EXPECT_EQ(sha256_hex(outcome.released), vector.get("payload").value_or(sha256_hex({})));
  } else {
    EXPECT_TRUE(outcome.released.empty());
  }
}

std::vector<std::string> vector_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kVectorDir)) {
    const std::string name = entry.path().filename().string();
    if (name != "README.md" && name != "LICENSE" && name != "SHA256SUMS") names.push_back(name);
  }
  // Directory iteration has no specified order; sorting keeps the test order the same everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

class AgeVector : public ::testing::TestWithParam<std::string> {};

TEST_P(AgeVector, EndsInItsExpectedClass) {
  const Vector vector = load_vector(GetParam());
  ASSERT_TRUE(vector.get("expect"));

  if (vector.get("armored") == "yes") {
    // Only the binary encoding is accepted, whatever the armoured file holds.
    MemorySource source(vector.file);
    auto decryptor = Decryptor::read_header(source);
    ASSERT_FALSE(decryptor);
    const std::string_view file(reinterpret_cast<const char*>(vector.file.data()),
                                vector.file.size());
    // The exact message is required only if the marker is the first thing after whitespace: with
    // two newlines before it, both searches give 2. With other text in front the positions differ,
    // and being refused is enough.
    if (file.find_first_not_of(" \t\r\n") == file.find("-----BEGIN AGE ENCRYPTED FILE-----")) {
      EXPECT_EQ(decryptor.error(), "the file is ASCII-armored; only binary age files are accepted");
    }
    return;
  }

  const auto range = vector.fields.equal_range("passphrase");
  if (range.first != range.second) {
    // Each passphrase gets a fresh source and decryptor, and all of them must end in the same
    // expected class.
    for (auto it = range.first; it != range.second; ++it) {
      SCOPED_TRACE("passphrase " + it->second);
      expect_outcome(vector, run_with_passphrase(vector, it->second));
    }
    return;
  }

  // Files for other recipient types: a passphrase can never open them; the file key
  // (when given) checks everything after the stanzas.
  const Outcome by_passphrase = run_with_passphrase(vector, "password");
  // A malformed header is reported before any recipient is looked at, so the passphrase run
  // already settles these vectors.
  if (vector.get("expect") == "header failure") {
    EXPECT_EQ(by_passphrase.expect, "header failure") << by_passphrase.error;
    return;
  }
  EXPECT_EQ(by_passphrase.expect, "no match") << by_passphrase.error;
  // "no match" also covers a wrong passphrase, so the message is checked to tell the two apart.
  EXPECT_EQ(by_passphrase.error, "the file is not encrypted with a passphrase");
  if (const auto file_key = vector.get("file key")) {
    expect_outcome(vector, run_with_file_key(vector, from_hex(*file_key)));
  }
}

// GoogleTest accepts only letters, digits and underscores here, so "a-b" becomes "a_b". Names must
// stay unique after that, so two files may not differ in replaced characters alone.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shared, AgeVector, ::testing::ValuesIn(vector_names()), test_name);

}  // namespace
}  // namespace lockmere::age::test
