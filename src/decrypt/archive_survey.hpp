#pragma once

// The consumer that verifies: it takes every accepted entry as a restore would, but writes
// nothing; it counts the entries, adds up the files' lengths and lists the first entries.
// It also keeps the shape of the tree the restore would build, by collision key, so an
// entry the disk would refuse (a file where a folder must be, or the other way round)
// fails here as it would there.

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
  Status place(std::string_view key, bool folder);

  VerifyReport report_;
  std::unordered_set<std::string> file_keys_;
  std::unordered_set<std::string> folder_keys_;  // folders the restore makes, as entries or parents
  std::string placed_parents_;  // the parents of the previous entry, placed already
  bool listing_file_ = false;   // the file being read is the listing's last entry
};

}  // namespace lockmere::decrypt
