// The restore of a plaintext tar stream, below the key derivation: the same steps the
// decrypt pipeline takes once the container is unlocked (create the partial folder,
// restore into it, remove it on failure), over arbitrary bytes, with the sandbox checking
// after every input that nothing escaped and nothing unsafe stayed.

#include <cstddef>
#include <cstdint>
#include <span>

#include "decrypt/folder_fd.hpp"
#include "decrypt/partial_folder.hpp"
#include "decrypt/restore_archive.hpp"
#include "fuzz_check.hpp"
#include "memory_source.hpp"
#include "restore_sandbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockmere;
  static fuzz::RestoreSandbox sandbox;

  auto folder = decrypt::create_partial_folder(sandbox.partial_path());
  LOCKMERE_FUZZ_CHECK(folder.has_value());
  fuzz::MemorySource source(std::span(data, size));
  const auto restored = decrypt::restore_archive(source, folder->fd.get());
  folder->fd.reset();
  if (!restored) {
    LOCKMERE_FUZZ_CHECK(restored.error().starts_with(decrypt::kRestoreStage));
    LOCKMERE_FUZZ_CHECK(decrypt::remove_tree_at(folder->parent_fd.get(), folder->name).has_value());
    sandbox.check_after_failure();
  } else {
    sandbox.check_and_clear_after_success();
  }
  return 0;
}
