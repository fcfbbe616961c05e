#pragma once

// Opening a container with its password: the read chain from the file to the decrypted
// payload, and the header checks every reader of a container makes before it reads on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "age/age.hpp"
#include "app/cancellation.hpp"
#include "app/progress.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"
#include "common/unique_fd.hpp"
#include "decrypt/read_chain.hpp"
#include "platform/item_status.hpp"

namespace lockmere::decrypt {

// Containers are files; a folder has no content to decrypt (and reports no size on
// some systems), so it is treated as an empty input everywhere.
std::uint64_t container_size(const platform::ItemStatus& info);

struct MeasuredContainer {
  std::chrono::steady_clock::time_point started;  // when the run's clock starts
  std::uint64_t size = 0;
};

// The first step of every reader of a container: a path that names nothing fails with
// "Encrypted file does not exist."; the run's clock then starts, and the size is taken
// again from there, failing with "stage: reading encrypted input metadata; ..." or, for
// an empty file, "stage: encrypted input is empty".
Result<MeasuredContainer> measure_container(const std::string& input_path);

// Fails every read once a cancel is requested, so a reader stops within one chunk and
// cleans up exactly as after a damaged container.
class StoppableSource final : public age::Source {
 public:
  StoppableSource(age::Source& inner, const ProgressState& progress, const CancelToken& cancel)
      : inner_(inner), progress_(progress), cancel_(cancel) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  age::Source& inner_;
  const ProgressState& progress_;
  const CancelToken& cancel_;
  bool past_middle_ = false;
};

struct OpenedContainer {
  UniqueFd file;
  std::unique_ptr<CountingFileSource> counting;
  std::unique_ptr<StoppableSource> stoppable;
  std::unique_ptr<BufferedSource> buffered;
  std::unique_ptr<age::Decryptor> decryptor;  // the decrypted payload
};

// Reads the header of the open container `file` and unlocks it with the password (wiped
// once used). A work factor beyond this machine is refused before scrypt allocates
// anything. Every byte read counts as progress; once `cancel` is requested reads fail
// with kStoppedOnRequest. Fails with "stage: reading age header; ...",
// "stage: checking key derivation work; ..." or "stage: decrypting with supplied
// password; ...".
Result<OpenedContainer> unlock_container(UniqueFd file, ProgressState& progress,
                                         const CancelToken& cancel, SecretString& password);

}  // namespace lockmere::decrypt
