#pragma once

// Reading one folder's listing and an item's attributes, with the walks' shared messages
// and the steps every walk over a tree takes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/saturating.hpp"
#include "common/unique_fd.hpp"
#include "files/path_names.hpp"
#include "platform/item_status.hpp"

namespace lockmere::files {

enum class LinkHandling { kOwnAttributes, kFollowLinks };

// The item's own attributes or, links followed, its target's; failure: "Could not inspect
// selected path {path}: {error}".
Result<platform::ItemStatus> inspect_item(const std::string& path, LinkHandling links);

// What an item is, as the folder listing itself tells (no attribute read). Some file
// systems do not tell: kUnknown.
enum class ItemType : std::uint8_t { kUnknown, kFolder, kFile, kLink, kOther };

// The identity of one file: lets a walk leave out the file it is writing.
using FileIdentity = platform::FileIdentity;

// An item's attributes as the walks use them; kind `other` until they are read.
using ItemAttributes = platform::ItemStatus;

// Which attributes a listing reads for its items while the folder is open, relative to
// the open folder so no full path is looked up again.
enum class ListedAttributes {
  kNone,             // the listing's types only; kUnknown stays unknown
  kTypeWhenUnknown,  // the item's own attributes, only where the listing gave no type
  kOwn,              // every item's own attributes (links not followed)
  kFollowLinks,      // every item's attributes, links followed
};

struct ListedItem {
  std::string name;
  ItemType type = ItemType::kUnknown;  // from the item's own attributes when they were read
  ItemAttributes attributes;           // when asked for and read
  // "Could not inspect selected path {path}: {error}" when reading the attributes failed;
  // the walk reports it when it reaches this item, where it would have read them itself.
  std::optional<std::string> inspect_error;
};

// The items in the order the listing returned them ("." and ".." left out). The listing
// is read to its end and closed before the caller recurses, so a deep tree never holds
// more than one folder open. An error while reading an item is kept and reported after
// the items read before it: the walk meets the same error at the same place.
struct FolderListing {
  std::vector<ListedItem> items;
  std::optional<std::string> item_error;
};

// Failure to open: "Could not read selected folder {path}: {error}".
Result<FolderListing> read_folder_listing(const std::string& folder,
                                          ListedAttributes attributes = ListedAttributes::kNone);

// Opens a folder met in a parent's listing for reading, refusing to follow a link that
// has taken its place since. Invalid on failure; callers then look at the path afresh the
// slow way, which gives the same result and message as if the walk had never known the
// item's type.
UniqueFd open_listed_folder(const std::string& folder);

// The listing of a folder opened by open_listed_folder (which it takes and closes).
// Failure: "Could not read selected folder {path}: {error}".
Result<FolderListing> read_folder_listing(UniqueFd folder_fd, const std::string& folder,
                                          ListedAttributes attributes);

// The listing of a folder met in its parent's listing (opened with open_listed_folder), or
// none when it can no longer be opened as that folder.
std::optional<Result<FolderListing>> list_listed_folder(const std::string& folder,
                                                        ListedAttributes wanted);

// Sums `walk(child path, item)` over a folder's items; an item's own inspection error
// comes when the walk reaches it, the listing's item error after the items read before it.
template <class Walk>
Result<std::uint64_t> sum_over_items(const std::string& folder,
                                     const Result<FolderListing>& listing, Walk&& walk) {
  if (!listing) return fail(listing.error());
  std::uint64_t total = 0;
  for (const ListedItem& item : listing->items) {
    if (item.inspect_error) return fail(*item.inspect_error);
    auto part = walk(join_path(folder, item.name), item);
    if (!part) return part;
    total = saturating_add(total, *part);
  }
  if (listing->item_error) return fail(*listing->item_error);
  return total;
}

}  // namespace lockmere::files
