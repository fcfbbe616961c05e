#pragma once

// Reads a decrypted tar archive once, front to back, and puts every entry through the
// checks a restore makes (portable path, no collision, no link or device) before handing it
// to a consumer. The restore's consumer writes the entry to disk; the verify's only keeps
// count. Both therefore accept and refuse exactly the same archives with the same messages.

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age.hpp"
#include "app/cancellation.hpp"
#include "common/result.hpp"
#include "decrypt/block_source.hpp"

namespace lockmere::decrypt {

inline constexpr std::string_view kRestoreStage = "stage: restoring decrypted archive; ";

using Components = std::vector<std::string>;

// An entry that passed every check.
struct CheckedEntry {
  std::string_view path;            // as stored; names the entry in messages
  const Components& components;     // its plain names, in order
  std::string_view collision_key;   // how a case-insensitive, normalising disk names it
  bool read_only = false;           // the owner-write bit of its mode is clear
  timespec modified{};              // as recorded
  std::uint64_t recorded_size = 0;  // a file's full length, holes included
  bool sparse = false;              // a file whose data comes with a map of holes
};

// What happens to accepted entries. A failure is the consumer's own text ({error});
// the walk reports it as "Could not restore {path}: {error}", except a text that already
// starts with kRestoreStage (a refusal of the entry, such as a collision), passed as it is.
class EntryConsumer {
 public:
  virtual ~EntryConsumer() = default;
  virtual Status add_folder(const CheckedEntry& entry) = 0;
  // A file entry: begin_file, then its data blocks in archive order (a sparse file's
  // blocks at their offsets, holes skipped), then end_file with the file's full length.
  virtual Status begin_file(const CheckedEntry& entry) = 0;
  virtual Status file_data(std::span<const std::uint8_t> bytes, std::uint64_t offset) = 0;
  virtual Status end_file(std::uint64_t length) = 0;
  // After the last entry; a failure here is a whole message and is reported as it is.
  virtual Status finish() = 0;
};

// What a walk returns when it stops for a cancel; the caller replaces it with its sentence.
inline constexpr std::string_view kStoppedOnRequest = "stopped on request";

// Walks the archive in `decrypted` up to its end marker. Stops at the first refused entry
// or failure with "stage: restoring decrypted archive; {message}". A sparse entry longer
// than the free space of the file system holding `free_space_fd` (an open folder) is
// refused: it costs the archive a few bytes, but any copy that does not keep holes writes
// it out in full. With a token, stops before the next entry or data block once a cancel
// is requested, with kStoppedOnRequest.
Status walk_archive(BlockSource& decrypted, int free_space_fd, EntryConsumer& consumer,
                    const CancelToken* cancel = nullptr);
// The same, reading `decrypted` into blocks of its own.
Status walk_archive(age::Source& decrypted, int free_space_fd, EntryConsumer& consumer,
                    const CancelToken* cancel = nullptr);

}  // namespace lockmere::decrypt
