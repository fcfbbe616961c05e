#pragma once

// The consumer that verifies: it takes every accepted entry as a restore would, but writes
// nothing; it counts the entries, adds up the files' lengths and lists the first entries.
// It also keeps the shape of the tree the restore would build, by collision key, so an
// entry the restore would refuse (a file where a folder must be, or a file named as a
// folder already is) fails here as it does there.

#include <string>
#include <unordered_set>

#include "decrypt/archive_walk.hpp"
#include "decrypt/decrypt.hpp"

namespace lockmere::decrypt {

class ArchiveSurvey final : public EntryConsumer {
 public:
  Status add_folder(const CheckedEntry& entry) override;
  Status begin_file(const CheckedEntry& entry) override;
  Status file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) override;
  Status end_file(std::uint64_t length) override;
  Status finish() override { return {}; }

  VerifyReport take_report() { return std::move(report_); }

 private:
  void list(const CheckedEntry& entry, bool folder);
  enum class Placement { placed, parent_is_file, name_is_folder };
  Placement place(std::string_view key, bool folder);
  static Status placement_failure(Placement placement, std::string_view path);
  // Places, counts in `count` and lists one folder or file.
  Status add_entry(const CheckedEntry& entry, bool folder, std::uint64_t& count);

  VerifyReport report_;
  std::unordered_set<std::string> file_keys_;
  std::unordered_set<std::string> folder_keys_;  // folders the restore makes, as entries or parents
  std::string placed_parents_;  // the parents of the previous entry, placed already
  bool listing_file_ = false;   // the file being read is the listing's last entry
};

}  // namespace lockmere::decrypt
