/*
 * Turns a manifest into a JSON object whose members keep the order they are added in. An absent
 * optional text is written as null, not left out, so the object has the same four names for every
 * manifest.
 */
#include <utility>

#include "update/update.hpp"

namespace lockmere::update {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateManifest& manifest) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = manifest.version;
  json["notes"] = text_or_null(manifest.notes);
  json["pub_date"] = text_or_null(manifest.pub_date);
  json["importance"] = text_or_null(manifest.importance);
  return json;
}

}  // namespace lockmere::update
