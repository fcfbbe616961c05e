#include "decrypt/archive_survey.hpp"

#include "common/saturating.hpp"
#include "names/entry_path.hpp"
#include "platform/folder_at.hpp"

namespace lockmere::decrypt {

void ArchiveSurvey::list(const CheckedEntry& entry, bool folder) {
  listing_file_ = false;
  if (report_.entries.size() >= kVerifyListingLimit) {
    report_.truncated = true;
    return;
  }
  report_.entries.push_back({.path = std::string(entry.path),
                             .size = 0,
                             .folder = folder,
                             .read_only = entry.read_only,
                             .modified = static_cast<std::int64_t>(entry.modified.tv_sec)});
  listing_file_ = !folder;
}

// The restore creates an entry's missing parent folders and then the entry itself; it
// fails where a parent is a file already, and refuses a file whose name a folder has
// already taken as a collision.
ArchiveSurvey::Placement ArchiveSurvey::place(std::string_view key, bool folder) {
  // Archives list a folder's entries together: the parents of the previous entry have
  // been placed already (and no file has taken their names since, or it would have failed).
  const std::size_t last_slash = key.rfind('/');
  const std::string_view parents =
      last_slash == std::string_view::npos ? std::string_view() : key.substr(0, last_slash);
  if (parents != placed_parents_) {
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos && slash <= last_slash;
         slash = key.find('/', slash + 1)) {
      std::string parent(key.substr(0, slash));
      if (file_keys_.contains(parent)) return Placement::parent_is_file;
      folder_keys_.insert(std::move(parent));
    }
    placed_parents_.assign(parents);
  }
  if (folder) {
    folder_keys_.emplace(key);
  } else {
    if (folder_keys_.contains(std::string(key))) return Placement::name_is_folder;
    file_keys_.emplace(key);
  }
  return Placement::placed;
}

// The texts the restore fails with in each case.
Status ArchiveSurvey::placement_failure(Placement placement, std::string_view path) {
  switch (placement) {
    case Placement::placed:
      return {};
    case Placement::parent_is_file:
      return fail(platform::not_a_folder_text());
    case Placement::name_is_folder:
      return fail(std::string(kRestoreStage) + names::collision_message(path));
  }
  return {};
}

Status ArchiveSurvey::add_entry(const CheckedEntry& entry, bool folder, std::uint64_t& count) {
  if (auto placed = placement_failure(place(entry.collision_key, folder), entry.path); !placed)
    return placed;
  count = saturating_add(count, 1);
  list(entry, folder);
  return {};
}

Status ArchiveSurvey::add_folder(const CheckedEntry& entry) {
  return add_entry(entry, true, report_.folder_count);
}

Status ArchiveSurvey::begin_file(const CheckedEntry& entry) {
  return add_entry(entry, false, report_.file_count);
}

// The data has been read and authenticated by now; there is nowhere it needs to go.
Status ArchiveSurvey::file_data(std::span<const std::uint8_t>, std::uint64_t) {
  return {};
}

Status ArchiveSurvey::end_file(std::uint64_t length) {
  report_.total_bytes = saturating_add(report_.total_bytes, length);
  if (listing_file_) report_.entries.back().size = length;
  return {};
}

}  // namespace lockmere::decrypt
