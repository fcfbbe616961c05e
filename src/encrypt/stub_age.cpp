// Placeholder until the age codec is built.
#include "encrypt/age.hpp"

namespace lockmere::age {
int calibrate_work_factor() { return 18; }
Result<std::unique_ptr<Encryptor>> Encryptor::start(Sink&, std::string_view, int) { return fail("Encryption is not available yet."); }
Result<std::unique_ptr<Decryptor>> Decryptor::read_header(Source&) { return fail("Decryption is not available yet."); }
}  // namespace lockmere::age

