#pragma once

// Creating and opening items relative to an open folder, never through a link: on POSIX
// with openat, mkdirat and O_NOFOLLOW; on Windows with NtCreateFile relative to the
// folder's handle, opening reparse points as themselves and refusing links (symbolic links,
// junctions, mount points). Any other reparse point (a placeholder a file system filter
// fills) is an ordinary item, opened again through its filter once it is known to be one.
// An item planted in a tree (by an archive, or by anyone changing the disk meanwhile) thus
// cannot redirect a write outside it.
//
// Folders and files are held as descriptors: on Windows these are C runtime descriptors
// over the Win32 handles (_open_osfhandle), so UniqueFd owns them on both systems.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace lockmere::platform {

// Opens the folder `path` names, following links as a path the user chose is followed.
// Fails with the system's message.
Result<UniqueFd> open_folder_path(const std::filesystem::path& path);

// Opens the folder `path` names for listing, refusing a link in its last
// component (one that has taken the place of a folder a walk listed before).
Result<UniqueFd> open_folder_path_no_follow(const std::filesystem::path& path);

// Opens the existing file `name` inside `parent_fd` for reading, refusing a link under
// the name. Never waits on a pipe or device under the name (POSIX:
// O_NONBLOCK); the caller checks what it opened.
Result<UniqueFd> open_file_at(int parent_fd, const std::string& name);

// Opens the folder `name` (one UTF-8 component) inside `parent_fd`. Fails when the name is
// missing, is not a folder, or is a link.
Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name);

// Creates the folder `name` inside `parent_fd`: true when it was created, false when the
// name was taken (by anything: a folder, a file, a link). Other failures carry the
// system's message.
Result<bool> make_folder_at(int parent_fd, const std::string& name);

// The system's message for a name that is already taken ("File exists (os error 17)",
// "Cannot create a file when that file already exists. (os error 183)").
std::string name_taken_text();

// The system's message for a path whose parent is a file, not a folder ("Not a directory
// (os error 20)", "The directory name is invalid. (os error 267)"), as opening a file
// as a folder fails with.
std::string not_a_folder_text();

// Creates `name` inside `parent_fd` as a new file and returns it open for writing; a
// read-only file is read-only from its creation (POSIX: mode 0444; Windows: the read-only
// attribute), the returned descriptor still writes. None when the name was taken; a link
// or reparse point under the name counts as taken and is never followed.
Result<std::optional<UniqueFd>> create_new_file_at(int parent_fd, const std::string& name,
                                                   bool read_only);

// Makes the folder open in `folder_fd` read-only: POSIX clears every write bit, Windows
// sets its read-only attribute.
Status make_folder_read_only(int folder_fd);

}  // namespace lockmere::platform
