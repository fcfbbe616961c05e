#include "files/path_names.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "logs/logs.hpp"

namespace lockmere::files {
namespace {

struct Components {
  // "/" on POSIX; on Windows "\", "C:\", "C:" (drive-relative) or "\\server\share\"
  std::string root;
  bool leading_current = false;  // a path that starts with "./"
  std::vector<std::string_view> parts;
};

// Windows takes "/" as a separator too, and a drive letter or a network share as the start
// of a path. Paths this code builds use the system's own separator, so a path the user sees
// reads as the system writes it.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::size_t find_separator(std::string_view path, std::size_t from) {
  for (std::size_t at = from; at < path.size(); ++at) {
    if (is_separator(path[at])) return at;
  }
  return std::string_view::npos;
}

// The root the path starts with, and how many characters it takes.
std::pair<std::string, std::size_t> split_root(std::string_view path) {
#ifdef _WIN32
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) {
    if (path.size() >= 3 && is_separator(path[2])) {
      return {std::string(path.substr(0, 2)) + kSeparator, 3};
    }
    return {std::string(path.substr(0, 2)), 2};
  }
  // A network share "\\server\share\" (or a device path "\\?\C:\"): the two components
  // after the double separator belong to the root, which is never taken apart.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::string root(2, kSeparator);
    std::size_t position = 2;
    for (int component = 0; component < 2 && position < path.size(); ++component) {
      std::size_t end = find_separator(path, position);
      if (end == std::string_view::npos) end = path.size();
      root.append(path.substr(position, end - position));
      root += kSeparator;
      position = end + 1;
    }
    return {std::move(root), std::min(position, path.size())};
  }
#endif
  if (!path.empty() && is_separator(path.front())) return {std::string(1, kSeparator), 1};
  return {"", 0};
}

// Splits on separators, dropping empty parts and "." parts except a leading one, which
// keeps a relative "./x" distinct from "x" when the parent is taken.
Components split_components(std::string_view path) {
  Components result;
  auto [root, skipped] = split_root(path);
  result.root = std::move(root);
  std::size_t position = skipped;
  bool first = true;
  while (position <= path.size()) {
    std::size_t end = find_separator(path, position);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(position, end - position);
    if (part == "." && first && result.root.empty()) {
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
  std::string parent =
      !components.root.empty() ? components.root : (components.leading_current ? "." : "");
  for (std::size_t i = 0; i < components.parts.size(); ++i) {
    if (i > 0 || parent == ".") parent += kSeparator;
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
  if (!is_separator(joined.back())) joined += kSeparator;
  joined += name;
  return joined;
}

std::string display_path(std::string_view path) {
  return logs::redact_home_dir(to_text_lossy(path));
}

}  // namespace lockmere::files
