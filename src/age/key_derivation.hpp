#pragma once

// Making a new file's keys runs scrypt, which is tuned to take about a second. Nothing in it
// depends on the output file, so it runs on a thread of its own while the caller measures
// the selection and prepares the output, and is collected when the header is due.

#include <functional>
#include <optional>
#include <thread>

#include "age/age.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::age {

class BackgroundKeyDerivation {
 public:
  // Starts at once. `work_factor` is asked for log2 N on the deriving thread (calibration
  // itself runs scrypt). The password is wiped as soon as scrypt has used it. If no thread
  // can be started, the keys are made by wait() on the caller's thread.
  BackgroundKeyDerivation(SecretString password, std::function<int()> work_factor);
  BackgroundKeyDerivation(const BackgroundKeyDerivation&) = delete;
  BackgroundKeyDerivation& operator=(const BackgroundKeyDerivation&) = delete;
  // Waits for scrypt to end (it cannot be interrupted); the keys, if unused, are wiped.
  ~BackgroundKeyDerivation();

  // The keys, or the failure text. Call once.
  Result<age::NewFileKeys> wait();

 private:
  void derive();

  SecretString password_;
  std::function<int()> work_factor_;
  std::optional<Result<age::NewFileKeys>> keys_;  // written by derive() before the join
  bool collected_ = false;
  std::thread thread_;
};

}  // namespace lockmere::age
