#include "files/partial_leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>
#include <string_view>

#include "age/header.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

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
bool starts_like_a_container(int folder_fd, const char* name) {
  UniqueFd file(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string expected = std::string(age::kVersionLine) + "\n";
  std::string start(expected.size(), '\0');
  std::size_t filled = 0;
  while (filled < start.size()) {
    ssize_t got = ::read(file.get(), start.data() + filled, start.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return start == expected;
}

bool is_partial_output(int folder_fd, const char* name) {
  const std::string_view text(name);
  if (!text.ends_with(kPartialSuffix) || text.size() == kPartialSuffix.size()) return false;
  struct stat info {};
  if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(info.st_mode)) return is_restore_partial_name(name);
  return S_ISREG(info.st_mode) && starts_like_a_container(folder_fd, name);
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
    if (is_partial_output(::dirfd(listing.get()), entry->d_name)) names.emplace_back(entry->d_name);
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
