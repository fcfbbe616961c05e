#pragma once

// What a file dialog answers the page with, read the same way by every shell.

#include <nlohmann/json.hpp>
#include <string>

namespace lockmere::desktop {

// The first path a file dialog answered with (a path, or a list of paths), or null when it
// chose nothing.
inline const std::string* first_answered_path(const nlohmann::json& answer) {
  const nlohmann::json* first = &answer;
  if (answer.is_array()) {
    if (answer.empty()) return nullptr;
    first = &answer.front();
  }
  if (!first->is_string()) return nullptr;
  return &first->get_ref<const std::string&>();
}

}  // namespace lockmere::desktop
