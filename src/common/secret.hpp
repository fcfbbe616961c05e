#pragma once

#include <string>
#include <string_view>

namespace lockmere {

// Holds a password. The bytes are wiped when the value is destroyed or replaced,
// and the type cannot be copied by accident.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString() { wipe(); }

  std::string_view view() const { return value_; }
  bool empty() const { return value_.empty(); }
  void wipe();

 private:
  std::string value_;
};

// Overwrites a string's bytes (including its spare capacity) before it is released.
void wipe_string(std::string& text);

}  // namespace lockmere
