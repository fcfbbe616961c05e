#pragma once

// Pieces of paths as the output naming and the archive see them. Paths are raw bytes
// (whatever the file system holds); texts shown to people go through display_path.

#include <optional>
#include <string>
#include <string_view>

namespace lockmere::files {

// The last component of a path, ignoring trailing slashes and "." components. None for
// "/", "", or a path whose last component is "..".
std::optional<std::string> final_component(std::string_view path);

// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
// None for "/" and "" (nothing to take away). On Windows "/" separates components too, a
// drive letter or a network share starts a path, and the parent is written with the
// system's "\": C:\a\b -> C:\a, C:/a -> C:\, \\server\share\a -> \\server\share\.
std::optional<std::string> parent_folder(std::string_view path);

// A name split at its last ".": "report.pdf" -> ("report", "pdf"). A name whose only
// "." is its first character, and "..", have no extension. "a." has the empty extension.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
NameParts split_extension(std::string_view name);

// folder + separator + name ("\" on Windows, "/" elsewhere; none when the folder already
// ends in one); an empty folder means the current folder (the name alone).
std::string join_path(std::string_view folder, std::string_view name);

// A path as people read it in messages: invalid UTF-8 replaced by U+FFFD and the
// home folder shown as "~".
std::string display_path(std::string_view path);

}  // namespace lockmere::files
