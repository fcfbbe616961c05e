#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::platform {

// How a whole file is opened by path. Every descriptor is binary and is not inherited by
// child processes.
enum class FileOpening {
  read,            // an existing file
  read_untouched,  // the same, leaving its access time as it was where the system allows

  append_private,    // created for its owner only when missing; every write goes to the end
  create_or_replace  // created when missing, else its content dropped
};

// Fails with the system's message.
Result<UniqueFd> open_file(const std::filesystem::path& path, FileOpening how);

// Opens an existing item for reading without following a link (a name-surrogate
// reparse point on Windows) in its last component and without waiting on a pipe or
// device under the name; the caller checks what it opened. None when the name is a link.
// Other failures carry the system's message.
Result<std::optional<UniqueFd>> open_for_reading_no_follow(const std::filesystem::path& path);

// Up to `buffer.size()` bytes; 0 at the end of the file. Retries interrupted reads.
Result<std::size_t> read_some(int fd, std::span<std::byte> buffer);

// Up to `bytes.size()` bytes written at the descriptor's position. Retries interrupted writes.
Result<std::size_t> write_some(int fd, std::span<const std::byte> bytes);

// Up to `bytes.size()` bytes written at `offset`, whatever the descriptor's position
// (pwrite; WriteFile at an offset). Retries interrupted writes.
Result<std::size_t> write_some_at(int fd, std::span<const std::byte> bytes, std::uint64_t offset);

// Makes the open file `length` bytes long, adding zeros or cutting its end.
Status set_file_length(int fd, std::uint64_t length);

// A second descriptor for the same open file (sharing its position and its pending write
// errors), closed on exec; not valid when the system has none to give.
UniqueFd duplicate_descriptor(int fd);

// The size of what `path` names (following links), or nothing when it cannot be looked at.
std::optional<std::uint64_t> file_size_if_present(const std::filesystem::path& path);

// Deletes a file; a file that is already gone is no failure.
Status remove_file_if_present(const std::filesystem::path& path);

}  // namespace lockmere::platform
