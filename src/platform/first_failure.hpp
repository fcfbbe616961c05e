#pragma once

#include <string>

namespace lockmere::platform {

// Remembers the first failure of a walk that goes on as far as it can (a tree removal keeps
// removing what it can after one item refuses), so its one error text names what failed first.
struct FirstFailure {
  std::string text;
  void note(const std::string& what, const std::string& error) {
    if (text.empty()) text = what + ": " + error;
  }
};

}  // namespace lockmere::platform
