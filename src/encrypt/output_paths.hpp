#pragma once

// Choosing free names for outputs: the container beside the selection, the restore
// folder beside the container, and the ".partial" stage of each.

#include <string>
#include <string_view>

namespace lockmere::encrypt {

// folder/name when nothing is there; else folder/"{stem}_{i}.{ext}" for the first free
// i from 1 to 999; else folder/"{seconds}_{name}" unchecked. A name counts as taken when
// anything at all is there, a dangling link included. The answer is a snapshot: create
// the output exclusively and rename it without replacing.
std::string unique_path_in(std::string_view folder, std::string_view name);

// The free "{final name}.partial" path beside a final path ("output.partial" when the
// final path has no last component).
std::string partial_path_for(std::string_view final_path);

}  // namespace lockmere::encrypt
