#pragma once

// Portability checks on archive entry paths, and the key under which two paths would
// name the same item on a file system that ignores case or normalises Unicode.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lockmere::decrypt {

struct EntryPath {
  std::vector<std::string> components;  // plain names, in order, as stored
  std::string collision_key;            // components case-folded, then NFC, joined by "/"
};

// Splits the path by the Windows rules ("/" and "\" separate; empty and inner "."
// components are dropped) and checks every name. Fails with the message that names the
// first offending component's problem (each message ends with the whole path).
Result<EntryPath> validate_entry_path(std::string_view path);

}  // namespace lockmere::decrypt
