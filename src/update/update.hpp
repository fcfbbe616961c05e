#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace lockmere::update {

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> importance;
};

// Fetches and reads the release manifest from the compiled-in address.
Result<UpdateManifest> check_for_update();

// The four members in order, nulls included.
nlohmann::ordered_json to_json(const UpdateManifest& manifest);

}  // namespace lockmere::update
