#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lockmere::encrypt {

struct SelectionPreflight {
  std::uint64_t input_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t empty_folder_count = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t max_depth = 0;
  std::vector<std::string> warnings;
};

// The body of get_selection_preflight: counts, sizes and warnings for a selection.
Result<SelectionPreflight> selection_preflight(const std::vector<std::string>& input_paths);

// Keys in the order the page expects.
nlohmann::ordered_json to_json(const SelectionPreflight& preflight);

}  // namespace lockmere::encrypt
