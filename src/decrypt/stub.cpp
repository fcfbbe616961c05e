// Placeholder until the decryption side is built.
#include "decrypt/decrypt.hpp"

namespace lockmere::decrypt {
Result<std::string> decrypt_to_restore_folder(const AppHandle&, const std::string&, SecretString,
                                              const std::optional<std::string>&) {
  return fail("Decryption is not available yet.");
}
std::string user_decrypt_error(std::string_view raw) { return std::string(raw); }
}  // namespace lockmere::decrypt
