/*
 * Finds paths where nothing exists yet by probing the disk, first the wanted name and then
 * numbered variants of it. partial_path_for builds on the same search, so leftover partial files
 * push a new one to another name.
 */
#include "encrypt/output_paths.hpp"

#include <ctime>

#include "common/utf8.hpp"
#include "files/path_names.hpp"
#include "platform/item_status.hpp"

namespace lockmere::encrypt {

using files::final_component;
using files::join_path;
using files::NameParts;
using files::parent_folder;
using files::split_extension;

namespace {

bool something_is_at(const std::string& path) {
  return platform::status_of_path(path, platform::Links::own).has_value();
}

}  // namespace

std::string unique_path_in(std::string_view folder, std::string_view name) {
  std::string first = join_path(folder, name);
  if (!something_is_at(first)) return first;

  NameParts parts = split_extension(name);
  std::string stem = is_valid_utf8(parts.stem) ? parts.stem : std::string(name);
  // An extension that is not UTF-8 is dropped from the numbered candidates.
  if (parts.extension && !is_valid_utf8(*parts.extension)) parts.extension.reset();
  // With "a.txt" taken, the first candidate is "a_1.txt".
  for (int i = 1; i <= 999; ++i) {
    std::string candidate = stem + "_" + std::to_string(i);
    if (parts.extension) candidate += "." + *parts.extension;
    std::string path = join_path(folder, candidate);
    if (!something_is_at(path)) return path;
  }
  return join_path(folder, std::to_string(std::time(nullptr)) + "_" + std::string(name));
}

std::string partial_path_for(std::string_view final_path) {
  std::optional<std::string> component = final_component(final_path);
  // The lossy conversion may change bytes of the name, which affects only the partial path
  // returned here, not the caller's final path.
  std::string name = component ? to_text_lossy(*component) : std::string("output");
  std::string folder = parent_folder(final_path).value_or(".");
  return unique_path_in(folder, name + ".partial");
}

}  // namespace lockmere::encrypt
