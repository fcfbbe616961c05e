#pragma once

// Writes the selection as a tar archive into an ArchiveOutput: one header per file and
// folder, file data streamed in large reads straight into the output's own buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "files/folder_listing.hpp"

namespace lockmere::encrypt {

// Where archive bytes go. buffer() offers free space to read file data into, commit(n)
// hands over the first n bytes of it; this saves a copy of every data byte.
class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::span<std::uint8_t> buffer() = 0;
  virtual Status commit(std::size_t bytes) = 0;
};

// The name of an input at the top of the archive: its own name for a single input,
// "{position}_{name}" with at least two digits when there are several. The name is
// taken as text, invalid UTF-8 replaced.
std::string top_level_name(const std::string& file_name, std::size_t position,
                           std::size_t input_count);

class TarWriter {
 public:
  // `leave_out` is the file being written: it is never archived into itself.
  TarWriter(ArchiveOutput& out, std::optional<files::FileIdentity> leave_out)
      : out_(out), leave_out_(leave_out) {}

  // A selected folder and everything below it, depth first, each folder's entry before
  // its contents and the items of a folder in the reverse of listing order.
  Status append_folder(const std::string& path, const std::string& top_name);

  // One selected file under its top-level name.
  Status append_file(const std::string& path, const std::string& name);

  // The two zero blocks that end the archive.
  Status finish();

 private:
  struct PendingItem;
  using PendingStack = std::vector<PendingItem>;

  Status append_item(PendingItem item, PendingStack& stack);
  Status append_listed_folder(PendingItem item, PendingStack& stack);
  Status append_folder_entry(const PendingItem& item, const platform::ItemStatus& attributes,
                             const Result<files::FolderListing>& listing, PendingStack& stack);
  Status append_opened_file(const std::string& path, const std::string& name);
  Status copy_file_data(int file, const std::string& path, std::uint64_t size);
  Status write_zeros(std::size_t count);

  static constexpr std::size_t kBounceSize = 64 * 1024;

  ArchiveOutput& out_;
  std::optional<files::FileIdentity> leave_out_;
  std::vector<std::uint8_t> bounce_;  // used only when the output offers no buffer
};

}  // namespace lockmere::encrypt
