#include "decrypt/decrypt.hpp"

namespace lockmere::decrypt {
namespace {

// Text after the first occurrence of `phrase`, if it occurs.
std::optional<std::string_view> after(std::string_view text, std::string_view phrase) {
  std::size_t at = text.find(phrase);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + phrase.size());
}

// Restore messages the user can act on, shown as they are. A write failure ("Could not
// restore ...") says what the disk refused; the generic sentence would wrongly tell the
// user that the file is damaged.
bool is_restore_message_for_user(std::string_view message) {
  return message.starts_with("Archive entry") || message.starts_with("Archive contains") ||
         message.starts_with("Could not restore ");
}

}  // namespace

std::string user_decrypt_error(std::string_view raw_error) {
  // A restore that failed and then could not remove its partial folder: the user is told
  // both, since something is left on the disk.
  if (std::size_t at = raw_error.find(kCleanupStage); at != std::string_view::npos) {
    return user_decrypt_error(raw_error.substr(0, at)) +
           " The unfinished restore folder could not be deleted completely: " +
           std::string(raw_error.substr(at + kCleanupStage.size()));
  }
  if (auto message = after(raw_error, kConfirmStage)) return std::string(*message);
  if (auto message = after(raw_error, "stage: checking output folder permissions; ")) {
    return std::string(*message);
  }
  if (auto message = after(raw_error, "stage: checking key derivation work; ")) {
    return std::string(*message);
  }
  if (raw_error.find("stage: encrypted input is empty") != std::string_view::npos) {
    return "This file is empty and cannot be decrypted.";
  }
  if (raw_error.find("stage: reading age header") != std::string_view::npos) {
    return "This does not look like a valid Lockmere file.";
  }
  if (raw_error.find("stage: decrypting with supplied password") != std::string_view::npos) {
    return "Wrong password or the encrypted file is damaged.";
  }
  if (auto message = after(raw_error, "stage: restoring decrypted archive; ")) {
    if (is_restore_message_for_user(*message)) return std::string(*message);
  }
  if (raw_error.find("stage: restoring decrypted archive") != std::string_view::npos) {
    return "The file decrypted, but its contents were not in the expected Lockmere archive "
           "format.";
  }
  return std::string(raw_error);
}

}  // namespace lockmere::decrypt
