#include "files/path_names.hpp"

#include <vector>

#include "common/utf8.hpp"
#include "logs/logs.hpp"

namespace lockmere::files {
namespace {

struct Components {
  bool has_root = false;
  bool leading_current = false;  // a path that starts with "./"
  std::vector<std::string_view> parts;
};

// Splits on "/", dropping empty parts and "." parts except a leading one, which keeps a
// relative "./x" distinct from "x" when the parent is taken.
Components split_components(std::string_view path) {
  Components result;
  result.has_root = !path.empty() && path.front() == '/';
  std::size_t position = 0;
  bool first = true;
  while (position <= path.size()) {
    std::size_t end = path.find('/', position);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(position, end - position);
    if (part == "." && first && !result.has_root) {
      result.leading_current = true;
    } else if (!part.empty() && part != ".") {
      result.parts.push_back(part);
    }
    if (!part.empty()) first = false;
    position = end + 1;
  }
  return result;
}

}  // namespace

std::optional<std::string> final_component(std::string_view path) {
  Components components = split_components(path);
  if (components.parts.empty() || components.parts.back() == "..") return std::nullopt;
  return std::string(components.parts.back());
}

std::optional<std::string> parent_folder(std::string_view path) {
  Components components = split_components(path);
  if (components.parts.empty()) {
    // "./" has the current folder "" as its parent; "/" and "" have none.
    if (components.leading_current) return std::string();
    return std::nullopt;
  }
  components.parts.pop_back();
  std::string parent = components.has_root ? "/" : (components.leading_current ? "." : "");
  for (std::size_t i = 0; i < components.parts.size(); ++i) {
    if (i > 0 || parent == ".") parent += '/';
    parent += components.parts[i];
  }
  return parent;
}

NameParts split_extension(std::string_view name) {
  if (name == "..") return {std::string(name), std::nullopt};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string display_path(std::string_view path) {
  return logs::redact_home_dir(to_text_lossy(path));
}

}  // namespace lockmere::files
