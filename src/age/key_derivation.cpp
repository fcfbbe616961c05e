/*
 * Runs NewFileKeys::make on a thread started by the constructor and hands the result over once.
 * derive() writes keys_, and wait() reads it only after the join or after calling derive() itself,
 * so no lock is needed.
 */
#include "age/key_derivation.hpp"

#include <system_error>
#include <utility>

namespace lockmere::age {

BackgroundKeyDerivation::BackgroundKeyDerivation(SecretString password,
                                                 std::function<int()> work_factor)
    : password_(std::move(password)), work_factor_(std::move(work_factor)) {
  try {
    thread_ = std::thread([this] { derive(); });
  } catch (const std::system_error&) {
    // wait() derives on the caller's thread.
  }
}

BackgroundKeyDerivation::~BackgroundKeyDerivation() {
  if (thread_.joinable()) thread_.join();
}

Result<age::NewFileKeys> BackgroundKeyDerivation::wait() {
  if (collected_) return fail("the keys of this file were already taken");
  collected_ = true;
  // Not joinable means no thread was started, as collected_ has already turned away a second call.
  if (thread_.joinable()) {
    thread_.join();
  } else {
    derive();
  }
  Result<age::NewFileKeys> keys = std::move(*keys_);
  keys_.reset();
  return keys;
}

void BackgroundKeyDerivation::derive() {
  const int log2_n = work_factor_();
  keys_.emplace(age::NewFileKeys::make(password_.view(), log2_n));
  password_.wipe();
}

}  // namespace lockmere::age
