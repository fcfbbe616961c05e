/*
 * Measures a container and opens it with a password. unlock_container stacks the sources, from the
 * file through counting, cancellation and buffering to the decryptor, so that one read at the top
 * passes down through all of them. It reads the header first, then compares the work factor with
 * what the machine can afford, and only then derives the key.
 */
#include "decrypt/opened_container.hpp"

#include "decrypt/archive_walk.hpp"
#include "decrypt/work_factor_check.hpp"
#include "files/test_pause.hpp"
#include "platform/os_error.hpp"

namespace lockmere::decrypt {

std::uint64_t container_size(const platform::ItemStatus& info) {
  return info.kind == platform::ItemKind::folder ? 0 : info.size;
}

Result<MeasuredContainer> measure_container(const std::string& input_path) {
  if (!platform::status_of_path(input_path, platform::Links::follow)) {
    return fail("Encrypted file does not exist.");
  }
  MeasuredContainer measured{.started = std::chrono::steady_clock::now()};
  // Looked up again after the clock has started; an item that vanished in between fails here with
  // the system's error.
  auto info = platform::status_of_path(input_path, platform::Links::follow);
  if (!info) return fail("stage: reading encrypted input metadata; " + info.error());
  measured.size = container_size(*info);
  if (measured.size == 0) return fail("stage: encrypted input is empty");
  return measured;
}

Result<std::size_t> StoppableSource::read(std::span<std::uint8_t> buffer) {
  if (cancel_.requested()) return fail(std::string(kStoppedOnRequest));
  // With a total of 1000, the pause comes at the first read that finds at least 500 bytes
  // processed; the flag keeps it from happening twice.
  if (!past_middle_ && progress_.processed >= progress_.total / 2) {
    past_middle_ = true;
    files::pause_here_for_tests("mid-stream");
  }
  return inner_.read(buffer);
}

Result<OpenedContainer> unlock_container(UniqueFd file, ProgressState& progress,
                                         const CancelToken& cancel, SecretString& password) {
  OpenedContainer container;
  // The stages live on the heap because they refer to one another; their addresses stay the same
  // when the container is moved to the caller. The progress and cancel objects are held by
  // reference and must outlive it.
  container.file = std::move(file);
  container.counting = std::make_unique<CountingFileSource>(container.file.get(), progress);
  container.stoppable = std::make_unique<StoppableSource>(*container.counting, progress, cancel);
  container.buffered = std::make_unique<BufferedSource>(*container.stoppable);

  auto decryptor = age::Decryptor::read_header(*container.buffered);
  if (!decryptor) {
    password.wipe();
    return fail("stage: reading age header; could not read encrypted file: " + decryptor.error());
  }
  // A work factor beyond this machine is refused before scrypt allocates anything, with
  // its own sentence: it says nothing about the password.
  const age::WorkFactorCalibration calibration = age::measure_work_factor();
  const std::uint64_t memory = physical_memory_bytes();
  // A header that gives no work factor skips this check; unlock still receives the limit.
  if (const auto log2_n = (*decryptor)->work_factor()) {
    if (Status affordable = check_work_factor(*log2_n, calibration, memory); !affordable) {
      password.wipe();
      return fail("stage: checking key derivation work; " + affordable.error());
    }
  }
  // Key derivation cannot be interrupted; a cancel during it takes effect when it ends.
  files::pause_here_for_tests("key-derivation");
  Status unlocked = (*decryptor)->unlock(password.view(), work_factor_limit(calibration, memory));
  // Wiped before the result is looked at, so every return below leaves no password behind in the
  // caller's string.
  password.wipe();
  // Checked ahead of the unlock result, so a cancelled run is not reported as a wrong password.
  if (cancel.requested()) return fail(std::string(kStoppedOnRequest));
  if (!unlocked) {
    return fail("stage: decrypting with supplied password; wrong password or corrupt file: " +
                unlocked.error());
  }
  container.decryptor = std::move(*decryptor);
  return container;
}

}  // namespace lockmere::decrypt
