#include "encrypt/selection_walks.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/saturating.hpp"
#include "files/path_names.hpp"
#include "platform/item_status.hpp"

namespace lockmere::encrypt {

using files::display_path;
using files::FileIdentity;
using files::FolderListing;
using files::inspect_item;
using files::ItemAttributes;
using files::ItemType;
using files::join_path;
using files::LinkHandling;
using files::list_listed_folder;
using files::ListedAttributes;
using files::ListedItem;
using files::read_folder_listing;
using files::sum_over_items;

namespace {

using platform::ItemKind;

// Each walk reads the attributes of a folder's items while the folder's listing is open,
// relative to the open folder, and recurses with them; only a selected path itself is
// looked up by its full path. A child folder is opened without following links, and if
// that fails (it has changed since it was listed) the walk treats the child as a newly
// selected path, which reproduces exactly what a walk reading it afresh would report.

constexpr std::uint64_t kBlock = 512;

std::uint64_t round_up_to_block(std::uint64_t bytes) {
  std::uint64_t rest = bytes % kBlock;
  return rest == 0 ? bytes : saturating_add(bytes, kBlock - rest);
}

Result<std::optional<std::string>> find_in_folder(const std::string& folder,
                                                  const Result<FolderListing>& listing) {
  if (!listing) return fail(listing.error());
  for (const ListedItem& item : listing->items) {
    if (item.inspect_error) return fail(*item.inspect_error);
    std::string child = join_path(folder, item.name);
    if (item.type == ItemType::kLink) return child;
    if (item.type != ItemType::kFolder) continue;
    auto listed = list_listed_folder(child, ListedAttributes::kTypeWhenUnknown);
    auto found = listed ? find_in_folder(child, *listed) : find_first_symlink(child);
    if (!found || *found) return found;
  }
  if (listing->item_error) return fail(*listing->item_error);
  return std::nullopt;
}

// A file's header block and its data padded to whole blocks.
std::uint64_t estimate_file(std::uint64_t size) {
  return saturating_add(round_up_to_block(size), kBlock);
}

Result<std::uint64_t> estimate_item(const std::string& path, const ItemAttributes& attributes,
                                    const std::optional<FileIdentity>& leave_out);

// The folder's own header block and its items.
Result<std::uint64_t> estimate_folder(const std::string& folder,
                                      const Result<FolderListing>& listing,
                                      const std::optional<FileIdentity>& leave_out) {
  auto items =
      sum_over_items(folder, listing, [&](const std::string& child, const ListedItem& item) {
        return estimate_item(child, item.attributes, leave_out);
      });
  if (!items) return items;
  return saturating_add(kBlock, *items);
}

Result<std::uint64_t> estimate_item(const std::string& path, const ItemAttributes& attributes,
                                    const std::optional<FileIdentity>& leave_out) {
  if (leave_out && *leave_out == attributes.identity) return 0;
  if (attributes.kind != ItemKind::folder) return estimate_file(attributes.size);
  auto listed = list_listed_folder(path, ListedAttributes::kFollowLinks);
  if (!listed) return estimate_archive_size(path, leave_out);
  return estimate_folder(path, *listed, leave_out);
}

// Where the preflight walk runs the restore side's name checks: the check itself and the
// name the archive gives the item at hand. Without a check, names are not looked at.
struct NamesInArchive {
  ArchiveNameCheck* check = nullptr;
  std::string name;

  NamesInArchive child(const std::string& child_name) const {
    if (check == nullptr) return {};
    return {check, name + "/" + child_name};
  }
};

Status collect_folder(const std::string& folder, std::uint64_t depth,
                      const Result<FolderListing>& listing, SelectionPreflight& counters,
                      const NamesInArchive& names);

Status collect_item(const std::string& path, std::uint64_t depth, const ItemAttributes& attributes,
                    SelectionPreflight& counters, const NamesInArchive& names) {
  if (attributes.kind == ItemKind::link) return fail(symlink_message(path));
  if (attributes.kind == ItemKind::folder) {
    auto listed = list_listed_folder(path, ListedAttributes::kOwn);
    if (!listed) return collect_preflight(path, depth, counters, names.check, names.name);
    return collect_folder(path, depth, *listed, counters, names);
  }
  // A folder's entry is named with a trailing "/", a file's without.
  if (names.check != nullptr) names.check->check(names.name);
  counters.max_depth = std::max(counters.max_depth, depth);
  counters.file_count = saturating_add(counters.file_count, 1);
  counters.total_bytes = saturating_add(counters.total_bytes, attributes.size);
  return {};
}

Status collect_folder(const std::string& folder, std::uint64_t depth,
                      const Result<FolderListing>& listing, SelectionPreflight& counters,
                      const NamesInArchive& names) {
  if (names.check != nullptr) names.check->check(names.name + "/");
  counters.max_depth = std::max(counters.max_depth, depth);
  counters.folder_count = saturating_add(counters.folder_count, 1);
  if (!listing) return fail(listing.error());
  for (const ListedItem& item : listing->items) {
    if (item.inspect_error) return fail(*item.inspect_error);
    auto done = collect_item(join_path(folder, item.name), saturating_add(depth, 1),
                             item.attributes, counters, names.child(item.name));
    if (!done) return done;
  }
  if (listing->item_error) return fail(*listing->item_error);
  if (listing->items.empty()) {
    counters.empty_folder_count = saturating_add(counters.empty_folder_count, 1);
  }
  return {};
}

}  // namespace

std::string symlink_message(const std::string& link_path) {
  return "This selection contains a symlink, which Lockmere does not encrypt yet. Please remove "
         "the symlink or choose a different folder: " +
         display_path(link_path);
}

Result<std::optional<std::string>> find_first_symlink(const std::string& path) {
  auto attributes = inspect_item(path, LinkHandling::kOwnAttributes);
  if (!attributes) return fail(attributes.error());
  if (attributes->kind == ItemKind::link) return path;
  if (attributes->kind != ItemKind::folder) return std::nullopt;
  return find_in_folder(path, read_folder_listing(path, ListedAttributes::kTypeWhenUnknown));
}

Result<std::uint64_t> estimate_archive_size(const std::string& path,
                                            std::optional<FileIdentity> leave_out) {
  auto attributes = inspect_item(path, LinkHandling::kFollowLinks);
  if (!attributes) return fail(attributes.error());
  if (leave_out && *leave_out == attributes->identity) return 0;
  if (attributes->kind != ItemKind::folder) return estimate_file(attributes->size);
  return estimate_folder(path, read_folder_listing(path, ListedAttributes::kFollowLinks),
                         leave_out);
}

Status collect_preflight(const std::string& path, std::uint64_t depth, SelectionPreflight& counters,
                         ArchiveNameCheck* names, const std::string& archive_name) {
  auto attributes = inspect_item(path, LinkHandling::kOwnAttributes);
  if (!attributes) return fail(attributes.error());
  const NamesInArchive named{names, names != nullptr ? archive_name : std::string()};
  if (attributes->kind == ItemKind::folder) {
    return collect_folder(path, depth, read_folder_listing(path, ListedAttributes::kOwn), counters,
                          named);
  }
  return collect_item(path, depth, *attributes, counters, named);
}

}  // namespace lockmere::encrypt
