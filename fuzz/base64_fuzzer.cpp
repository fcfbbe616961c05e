// Strict base64 over arbitrary text: whatever it accepts is the one canonical encoding of
// what it returns, and whatever is encoded decodes back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "age/base64.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockmere::age;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = base64_decode(text)) {
    LOCKMERE_FUZZ_CHECK(base64_encode(*decoded) == text);
  }
  const std::string encoded = base64_encode(std::span(data, size));
  const auto round_trip = base64_decode(encoded);
  LOCKMERE_FUZZ_CHECK(round_trip &&
                      std::equal(round_trip->begin(), round_trip->end(), data, data + size) &&
                      round_trip->size() == size);
  return 0;
}
