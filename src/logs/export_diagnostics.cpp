// The support export: a header, a summary of every failure and warning, then every
// diagnostics file in full, written to the place the user chose.

#include <cerrno>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "common/unique_fd.hpp"
#include "logs/export_summary.hpp"
#include "logs/log_files.hpp"
#include "logs/logs.hpp"
#include "logs/read_text_file.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/time_stamps.hpp"
#include "platform/utf8_path.hpp"
#include "platform/write_all.hpp"

namespace lockmere::logs {
namespace {

struct CollectedDiagnostics {
  std::vector<std::string> summary;
  std::string full_body;
  bool any_file = false;
};

std::string section_heading(int generation) {
  if (generation == 0) return "== Current diagnostics ==\n\n";
  return "== Rotated diagnostics " + std::to_string(generation) + " ==\n\n";
}

// Adds one file (current first, then generations 1 to 3) to the export. Absent files add
// nothing; unreadable ones fail the whole export.
Status collect_file(const AppHandle& app, int generation, CollectedDiagnostics& collected) {
  Result<std::filesystem::path> path = diagnostics_path(app, generation);
  if (!path) return fail(path.error());
  Result<std::optional<std::string>> content = read_text_file_if_present(*path);
  if (!content) return fail(content.error());
  if (!*content) return {};
  for (std::string& entry : select_summary_entries(**content))
    collected.summary.push_back(std::move(entry));
  collected.full_body += section_heading(generation);
  collected.full_body += **content;
  collected.full_body += '\n';
  collected.any_file = true;
  return {};
}

std::string assemble_export(const std::string& exported_at, const CollectedDiagnostics& found) {
  std::string text = "Lockmere diagnostics export\n";
  text += "app_version: " + std::string(config::kVersion) + "\n";
  text += "platform: " + std::string(config::kPlatform) + "\n";
  text += "exported_at: " + exported_at + "\n\n";

  text += "== Failure Summary ==\n\n";
  if (found.summary.empty()) {
    text += "No failed or warning diagnostics entries found.\n\n";
  } else {
    for (const std::string& entry : found.summary) text += entry + "\n\n";
  }

  text += "== Full Diagnostics ==\n\n";
  text += found.any_file ? found.full_body : "No diagnostics yet.\n";
  return text;
}

// Creates the file or replaces its whole content.
Status write_whole_file(std::string_view destination, std::string_view text) {
  std::string path(destination);
  // A NUL inside the text would silently name a different file.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  Result<UniqueFd> fd =
      platform::open_file(platform::path_from_utf8(path), platform::FileOpening::create_or_replace);
  if (!fd) return fail(fd.error());
  Status written = write_all(fd->get(), text);
  if (!written) return written;
  if (fd->close() != 0) return fail(last_os_error());
  return {};
}

}  // namespace

Result<std::string> export_diagnostic_log(const AppHandle& app, std::string_view destination) {
  std::string exported_at = log_timestamp_now();
  CollectedDiagnostics collected;
  for (int generation = 0; generation <= kDiagnosticsGenerations; ++generation) {
    Status added = collect_file(app, generation, collected);
    if (!added) return fail(added.error());
  }
  Status written = write_whole_file(destination, assemble_export(exported_at, collected));
  if (!written) return fail(written.error());
  return std::string(destination);
}

}  // namespace lockmere::logs
