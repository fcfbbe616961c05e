/*
 * Each name goes through the entry path rules first, and one that passes is then tested by its
 * collision key against the keys kept so far. Refusals are kept only as a count and the first
 * one's message, from which warning() builds its text.
 */
#include "encrypt/archive_name_check.hpp"

#include "common/one_line.hpp"
#include "common/saturating.hpp"
#include "names/entry_path.hpp"

namespace lockmere::encrypt {

void ArchiveNameCheck::check(std::string_view archive_name) {
  std::optional<std::string> refusal;
  auto checked = names::validate_entry_path(archive_name);
  if (!checked) {
    // A name refused here adds no key, so it cannot make a later name collide.
    refusal = std::move(checked.error());
  } else if (!seen_keys_.insert(std::move(checked->collision_key)).second) {
    refusal = names::collision_message(archive_name);
  }
  if (!refusal) return;
  // Has to run before the count goes up, since a zero count is what marks the first refusal.
  if (refused_count_ == 0) first_refusal_ = escape_controls(*refusal);
  refused_count_ = saturating_add(refused_count_, 1);
}

std::optional<std::string> ArchiveNameCheck::warning() const {
  if (refused_count_ == 0) return std::nullopt;
  const std::string count = std::to_string(refused_count_);
  const std::string names = refused_count_ == 1 ? " name" : " names";
  return count + names +
         " in this selection would be refused when the encrypted file is restored, so "
         "Lockmere could not decrypt it. The first: " +
         first_refusal_;
}

}  // namespace lockmere::encrypt
