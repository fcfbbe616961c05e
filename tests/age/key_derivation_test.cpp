// Making a new file's keys on a thread of its own: the keys open with the password at the
// chosen work factor, are handed out once, and an unused derivation stops cleanly.

#include "age/key_derivation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "age/test_io.hpp"

namespace lockmere::age {
namespace {

using test::ByteVector;
using test::sample_bytes;

TEST(BackgroundKeyDerivation, MakesKeysThatOpenWithThePasswordAtTheChosenFactor) {
  constexpr std::string_view kPassword = "an example password, 41 chars long or so";
  BackgroundKeyDerivation derivation(SecretString(std::string(kPassword)), [] { return 11; });
  auto keys = derivation.wait();
  ASSERT_TRUE(keys) << keys.error();

  test::MemorySink sink;
  auto encryptor = age::Encryptor::start(sink, std::move(*keys));
  ASSERT_TRUE(encryptor) << encryptor.error();
  const ByteVector plaintext = sample_bytes(age::kChunkSize + 10);
  ASSERT_TRUE((*encryptor)->write(plaintext));
  ASSERT_TRUE((*encryptor)->finish());

  const std::string header(sink.bytes().begin(), sink.bytes().begin() + 60);
  EXPECT_NE(header.find(" 11\n"), std::string::npos) << header;
  test::MemorySource source(sink.bytes());
  auto decryptor = age::Decryptor::read_header(source);
  ASSERT_TRUE(decryptor) << decryptor.error();
  ASSERT_TRUE((*decryptor)->unlock(kPassword, 11));
  const test::Drained drained = test::drain(**decryptor);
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
}  // namespace lockmere::age
