/*
 * Walks each selected path with collect_preflight, adding into one shared set of counters and one
 * shared name check, then derives the warnings from the totals. The first missing path or walk
 * error ends the run with its text, and no partial counts are returned. to_json turns the finished
 * result into the page's form.
 */
#include "encrypt/preflight.hpp"

#include "app/progress.hpp"
#include "common/one_line.hpp"
#include "encrypt/archive_name_check.hpp"
#include "encrypt/selection_walks.hpp"
#include "encrypt/tar_writer.hpp"
#include "files/path_names.hpp"
#include "platform/item_status.hpp"

namespace lockmere::encrypt {
namespace {

// 5 GiB, or 5368709120 bytes. The limits are inclusive: exactly 5000 files already gives a
// warning, 4999 do not.
constexpr std::uint64_t kLargeSelectionBytes = 5ULL * 1024 * 1024 * 1024;
constexpr std::uint64_t kManyFiles = 5000;
constexpr std::uint64_t kManyFolders = 1000;
constexpr std::uint64_t kDeepNesting = 50;

// The tests are independent, so one selection can collect several warnings, in this order.
std::vector<std::string> warnings_for(const SelectionPreflight& counts,
                                      const ArchiveNameCheck& names) {
  std::vector<std::string> warnings;
  if (counts.total_bytes >= kLargeSelectionBytes) {
    warnings.push_back("Selection is large at " + format_size(counts.total_bytes) +
                       ". Encryption may take a while and needs enough free space for the "
                       "encrypted output.");
  }
  if (counts.file_count >= kManyFiles) {
    warnings.push_back("Selection contains " + std::to_string(counts.file_count) +
                       " files. Many small files can be slower than one large file.");
  }
  if (counts.folder_count >= kManyFolders) {
    warnings.push_back("Selection contains " + std::to_string(counts.folder_count) +
                       " folders. Deep or broad folder trees can take longer to scan and "
                       "archive.");
  }
  if (counts.max_depth >= kDeepNesting) {
    warnings.push_back("Selection is nested " + std::to_string(counts.max_depth) +
                       " levels deep. Very deep folders can be fragile across platforms.");
  }
  // A backup that its own restore would refuse is worth a word before it is made.
  if (auto refused = names.warning()) warnings.push_back(std::move(*refused));
  return warnings;
}

}  // namespace

Result<SelectionPreflight> selection_preflight(const std::vector<std::string>& input_paths) {
  if (input_paths.empty()) return fail("No files or folders selected.");
  SelectionPreflight counts;
  // Counts the paths as given; a path listed twice is also walked and counted twice.
  counts.input_count = input_paths.size();
  ArchiveNameCheck names;
  for (std::size_t index = 0; index < input_paths.size(); ++index) {
    const std::string& path = input_paths[index];
    // Following links makes a dangling link fail here as missing. A link with a live target passes
    // and is then refused by collect_preflight, which looks at the link itself.
    if (!platform::status_of_path(path, platform::Links::follow)) {
      return fail("Input path does not exist: " + escape_controls(path));
    }
    // The names this input gets in the archive start from its top-level name; a path
    // without a last component cannot be encrypted at all, which the encryption reports.
    const auto file_name = files::final_component(path);
    const std::string top_name =
        file_name ? top_level_name(*file_name, index + 1, input_paths.size()) : std::string();
    // Selected items start at depth 0, so a file in a subfolder of a selected folder has depth 2.
    // A null check pointer skips the name checks but still counts the item.
    auto collected = collect_preflight(path, 0, counts, file_name ? &names : nullptr, top_name);
    if (!collected) return fail(escape_controls(collected.error()));
  }
  // This waits until all inputs are walked because the limits apply to the sum: two folders of
  // 3000 files each give the many-files warning together.
  counts.warnings = warnings_for(counts, names);
  return counts;
}

nlohmann::ordered_json to_json(const SelectionPreflight& preflight) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  nlohmann::ordered_json json;
  json["input_count"] = preflight.input_count;
  json["file_count"] = preflight.file_count;
  json["folder_count"] = preflight.folder_count;
  json["empty_folder_count"] = preflight.empty_folder_count;
  json["total_bytes"] = preflight.total_bytes;
  json["max_depth"] = preflight.max_depth;
  json["warnings"] = preflight.warnings;
  return json;
}

}  // namespace lockmere::encrypt
