#include <array>

#include "encrypt/encrypt.hpp"

namespace lockmere::encrypt {

// The link message and the write-test message are written for the user and shown as they
// are; every other failure keeps its stage so the user can tell where it stopped.
std::string encrypt_page_message(std::string_view raw_error) {
  // A run that failed and then could not delete its partial file: the user is told both,
  // since something is left on the disk.
  if (std::size_t at = raw_error.find(kPartialCleanupStage); at != std::string_view::npos) {
    return encrypt_page_message(raw_error.substr(0, at)) +
           " The unfinished encrypted file could not be deleted: " +
           std::string(raw_error.substr(at + kPartialCleanupStage.size()));
  }
  constexpr std::array<std::string_view, 2> kShownWithoutStage = {
      "stage: checking for unsupported symlinks; ",
      "stage: checking output folder permissions; ",
  };
  for (std::string_view prefix : kShownWithoutStage) {
    std::size_t at = raw_error.find(prefix);
    if (at != std::string_view::npos) return std::string(raw_error.substr(at + prefix.size()));
  }
  return std::string(raw_error);
}

}  // namespace lockmere::encrypt
