/*
 * Adds up sizes by recursion, with measure_folder and measure_item calling each other. Each
 * listing already carries its items' attributes, links followed, so a file costs no further lookup
 * and the first error ends the whole sum.
 */
#include "files/folder_size.hpp"

#include "files/folder_listing.hpp"

namespace lockmere::files {
namespace {

Result<std::uint64_t> measure_item(const std::string& path, const ItemAttributes& attributes);

Result<std::uint64_t> measure_folder(const std::string& folder,
                                     const Result<FolderListing>& listing) {
  return sum_over_items(folder, listing, [](const std::string& child, const ListedItem& item) {
    return measure_item(child, item.attributes);
  });
}

Result<std::uint64_t> measure_item(const std::string& path, const ItemAttributes& attributes) {
  if (attributes.kind != platform::ItemKind::folder) return attributes.size;
  auto listed = list_listed_folder(path, ListedAttributes::kFollowLinks);
  // A link to a folder counts as a folder here, but opening a listed folder refuses links;
  // starting again from the path follows it.
  if (!listed) return measure_input_size(path);
  return measure_folder(path, *listed);
}

}  // namespace

Result<std::uint64_t> measure_input_size(const std::string& path) {
  auto attributes = inspect_item(path, LinkHandling::kFollowLinks);
  if (!attributes) return fail(attributes.error());
  if (attributes->kind != platform::ItemKind::folder) return attributes->size;
  return measure_folder(path, read_folder_listing(path, ListedAttributes::kFollowLinks));
}

}  // namespace lockmere::files
