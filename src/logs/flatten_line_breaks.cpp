/*
 * Swaps single bytes in a copy, which leaves multi-byte UTF-8 characters intact.
 */
#include "logs/flatten_line_breaks.hpp"

namespace lockmere::logs {

std::string flatten_line_breaks(std::string_view text) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return flat;
}

}  // namespace lockmere::logs
