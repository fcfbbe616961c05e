#include "files/partial_leftovers.hpp"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/utf8.hpp"

namespace lockmere::files {
namespace {

constexpr std::string_view kPartialSuffix = ".partial";

// "report.lmsecure.partial" and its numbered forms "report.lmsecure_3.partial", and the
// restore's "report_restored_{stamp}.partial" with its numbered and time-prefixed forms.
bool is_partial_output(std::string_view name) {
  if (!name.ends_with(kPartialSuffix)) return false;
  std::string_view base = name.substr(0, name.size() - kPartialSuffix.size());
  if (base.find("_restored_") != std::string_view::npos) return true;
  const std::size_t underscore = base.rfind('_');
  if (underscore != std::string_view::npos && underscore + 1 < base.size() &&
      std::all_of(base.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, base.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    base = base.substr(0, underscore);
  }
  return base.ends_with(".lmsecure");
}

struct CloseDir {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::vector<std::string> find_partial_leftovers(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, CloseDir> listing(::opendir(folder.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (is_partial_output(entry->d_name)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> find_partial_leftovers_beside(const std::string& output) {
  std::filesystem::path parent = std::filesystem::path(output).parent_path();
  return find_partial_leftovers(parent.empty() ? "." : parent.string());
}

std::string leftovers_log_line(const std::string& output) {
  std::vector<std::string> names = find_partial_leftovers_beside(output);
  if (names.empty()) return {};
  std::filesystem::path parent = std::filesystem::path(output).parent_path();
  std::string line = "Left over from an interrupted earlier run in " +
                     to_text_lossy(parent.empty() ? "." : parent.native()) + ": ";
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) line += ", ";
    line += to_text_lossy(names[index]);
  }
  return line + " (incomplete; remove when no longer needed)";
}

}  // namespace lockmere::files
