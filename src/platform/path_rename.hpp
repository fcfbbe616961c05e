#pragma once

// Creating a new file and moving a finished file into place, by full paths (UTF-8).

#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::platform {

// Creates `path` as a new file open for writing; none when the name is taken (by
// anything, a link included, which is never followed). Other failures carry the
// system's message.
Result<std::optional<UniqueFd>> create_new_file(const std::string& path);

// Renames `from` to `to`, replacing a file found under `to` (rename; MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, written through).
Status rename_replacing(const std::string& from, const std::string& to);

// Renames `from` to `to` unless `to` is taken: true when moved, false (nothing done) when
// taken. POSIX file systems without the no-replace rename get the same guarantee from a
// hard link and an unlink; Windows' MoveFileExW without MOVEFILE_REPLACE_EXISTING never
// replaces.
Result<bool> rename_if_free(const std::string& from, const std::string& to);

// The system's message for a name that stays taken ("File exists (os error 17)").
std::string name_exists_text();

}  // namespace lockmere::platform
