#include "encrypt/selection_walks.hpp"

#include <algorithm>
#include <limits>

#include "common/saturating.hpp"
#include "encrypt/path_names.hpp"

namespace lockmere::encrypt {
namespace {

constexpr std::uint64_t kBlock = 512;

std::uint64_t file_size(const struct stat& attributes) {
  return attributes.st_size > 0 ? static_cast<std::uint64_t>(attributes.st_size) : 0;
}

std::uint64_t round_up_to_block(std::uint64_t bytes) {
  std::uint64_t rest = bytes % kBlock;
  return rest == 0 ? bytes : saturating_add(bytes, kBlock - rest);
}

// Sums `walk` over the folder's items; the listing's own item error comes after the
// items read before it.
template <class Walk>
Result<std::uint64_t> sum_over_items(const std::string& folder, Walk&& walk) {
  auto listing = read_folder_listing(folder);
  if (!listing) return fail(listing.error());
  std::uint64_t total = 0;
  for (const std::string& name : listing->names) {
    auto part = walk(join_path(folder, name));
    if (!part) return part;
    total = saturating_add(total, *part);
  }
  if (listing->item_error) return fail(*listing->item_error);
  return total;
}

}  // namespace

Result<std::optional<std::string>> find_first_symlink(const std::string& path) {
  auto attributes = inspect_item(path, LinkHandling::kOwnAttributes);
  if (!attributes) return fail(attributes.error());
  if (S_ISLNK(attributes->st_mode)) return path;
  if (!S_ISDIR(attributes->st_mode)) return std::nullopt;

  auto listing = read_folder_listing(path);
  if (!listing) return fail(listing.error());
  for (const std::string& name : listing->names) {
    auto found = find_first_symlink(join_path(path, name));
    if (!found || *found) return found;
  }
  if (listing->item_error) return fail(*listing->item_error);
  return std::nullopt;
}

Result<std::uint64_t> measure_input_size(const std::string& path) {
  auto attributes = inspect_item(path, LinkHandling::kFollowLinks);
  if (!attributes) return fail(attributes.error());
  if (S_ISDIR(attributes->st_mode)) {
    return sum_over_items(path, [](const std::string& item) { return measure_input_size(item); });
  }
  return file_size(*attributes);
}

Result<std::uint64_t> estimate_archive_size(const std::string& path,
                                            std::optional<FileIdentity> leave_out) {
  auto attributes = inspect_item(path, LinkHandling::kFollowLinks);
  if (!attributes) return fail(attributes.error());
  if (leave_out && leave_out->matches(*attributes)) return 0;
  if (S_ISDIR(attributes->st_mode)) {
    auto items = sum_over_items(
        path, [&](const std::string& item) { return estimate_archive_size(item, leave_out); });
    if (!items) return items;
    return saturating_add(kBlock, *items);
  }
  return saturating_add(round_up_to_block(file_size(*attributes)), kBlock);
}

Status collect_preflight(const std::string& path, std::uint64_t depth,
                         SelectionPreflight& counters) {
  auto attributes = inspect_item(path, LinkHandling::kOwnAttributes);
  if (!attributes) return fail(attributes.error());
  if (S_ISLNK(attributes->st_mode)) return fail(symlink_message(path));

  counters.max_depth = std::max(counters.max_depth, depth);
  if (!S_ISDIR(attributes->st_mode)) {
    counters.file_count = saturating_add(counters.file_count, 1);
    counters.total_bytes = saturating_add(counters.total_bytes, file_size(*attributes));
    return {};
  }

  counters.folder_count = saturating_add(counters.folder_count, 1);
  auto listing = read_folder_listing(path);
  if (!listing) return fail(listing.error());
  for (const std::string& name : listing->names) {
    auto done = collect_preflight(join_path(path, name), saturating_add(depth, 1), counters);
    if (!done) return done;
  }
  if (listing->item_error) return fail(*listing->item_error);
  if (listing->names.empty()) {
    counters.empty_folder_count = saturating_add(counters.empty_folder_count, 1);
  }
  return {};
}

}  // namespace lockmere::encrypt
