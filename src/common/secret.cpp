#include "common/secret.hpp"

#include <openssl/crypto.h>

namespace lockmere {

void wipe_string(std::string& text) {
  // Cleanse the whole capacity: an earlier, longer value may still sit beyond size().
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

SecretString::SecretString(SecretString&& other) noexcept {
  // Swap rather than move so no short-string copy is left behind un-wiped.
  value_.swap(other.value_);
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    wipe();
    value_.swap(other.value_);
  }
  return *this;
}

void SecretString::wipe() {
  wipe_string(value_);
}

}  // namespace lockmere
