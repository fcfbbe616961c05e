#pragma once

// Portability checks on archive entry paths, and the key under which two paths would
// name the same item on a file system that ignores case or normalises Unicode. The restore
// refuses an archive by them; the selection preflight warns of names they would refuse.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lockmere::names {

struct EntryPath {
  std::vector<std::string> components;  // plain names, in order, as stored
  std::string collision_key;            // components lower-cased, folded letter by letter,
                                        // then NFC, joined by "/"
};

// Splits the path by the Windows rules ("/" and "\" separate; empty and inner "."
// components are dropped) and checks every name. Fails with the message that names the
// first offending component's problem (each message ends with the whole path).
Result<EntryPath> validate_entry_path(std::string_view path);

// The message for an entry whose collision key an earlier entry already had.
std::string collision_message(std::string_view path);

}  // namespace lockmere::names
