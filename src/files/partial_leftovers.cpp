#include "files/partial_leftovers.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <span>
#include <string_view>

#include "age/header.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/folder_at.hpp"
#include "platform/folder_entries.hpp"
#include "platform/item_status.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::files {
namespace {

constexpr std::string_view kPartialSuffix = ".partial";

// The restore's folder "{base}_restored_{stamp}.partial", with the counter the final name
// may carry and the counter or time prefix the partial name itself may get.
bool is_restore_partial_name(const std::string& name) {
  static const std::regex pattern(
      R"(.*_restored_\d\d-[A-Z][a-z]{2}-\d{4}_\d\d-\d\d-\d\dhrs(_\d+)?(_\d+)?\.partial)");
  return std::regex_match(name, pattern);
}

// The encryption saves under any name the user picks, so its partial file "{name}.partial"
// (or "{name}_{n}.partial", "{time}_{name}.partial") is told apart from other programs'
// by its content: every container starts with the age version line. A run stopped before
// it wrote that line left an empty file, which holds nothing worth naming.
bool starts_like_a_container(int folder_fd, const std::string& name) {
  auto file = platform::open_file_at(folder_fd, name);
  if (!file) return false;
  auto info = platform::status_of(file->get());
  if (!info || info->kind != platform::ItemKind::file) return false;
  const std::string expected = std::string(age::kVersionLine) + "\n";
  std::string start(expected.size(), '\0');
  std::size_t filled = 0;
  while (filled < start.size()) {
    auto got = platform::read_some(file->get(), std::as_writable_bytes(std::span(
                                                    start.data() + filled, start.size() - filled)));
    if (!got || *got == 0) return false;
    filled += *got;
  }
  return start == expected;
}

bool is_partial_output(int folder_fd, const std::string& name) {
  const std::string_view text(name);
  if (!text.ends_with(kPartialSuffix) || text.size() == kPartialSuffix.size()) return false;
  auto info = platform::status_at(folder_fd, name, platform::Links::own);
  if (!info) return false;
  if (info->kind == platform::ItemKind::folder) return is_restore_partial_name(name);
  return info->kind == platform::ItemKind::file && starts_like_a_container(folder_fd, name);
}

}  // namespace

std::vector<std::string> find_partial_leftovers(const std::string& folder) {
  std::vector<std::string> names;
  auto folder_fd = platform::open_folder_path(platform::path_from_utf8(folder));
  if (!folder_fd) return names;
  auto entries = platform::FolderEntries::open(std::move(*folder_fd));
  if (!entries) return names;
  for (;;) {
    auto entry = entries->next();
    if (!entry || !*entry) break;
    if (is_partial_output(entries->folder_fd(), (*entry)->name)) {
      names.push_back(std::move((*entry)->name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> find_partial_leftovers_beside(const std::string& output) {
  std::filesystem::path parent = platform::path_from_utf8(output).parent_path();
  return find_partial_leftovers(parent.empty() ? "." : platform::utf8_of(parent));
}

std::string leftovers_log_line(const std::string& output) {
  std::vector<std::string> names = find_partial_leftovers_beside(output);
  if (names.empty()) return {};
  std::filesystem::path parent = platform::path_from_utf8(output).parent_path();
  std::string line = "Left over from an interrupted earlier run in " +
                     to_text_lossy(parent.empty() ? "." : platform::utf8_of(parent)) + ": ";
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) line += ", ";
    line += to_text_lossy(names[index]);
  }
  return line + " (incomplete; remove when no longer needed)";
}

}  // namespace lockmere::files
