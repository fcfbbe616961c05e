/*
 * Turns a folder into a list of its items, each with a type and, when asked for, its attributes.
 * The entry points differ in how the folder gets opened; every listing then runs through read_all,
 * which takes over the descriptor, and read_attributes, which looks items up relative to it.
 * Failures come at three levels: no listing at all, a listing cut short with item_error set, or a
 * single item carrying inspect_error.
 */
#include "files/folder_listing.hpp"

#include "files/path_names.hpp"
#include "platform/folder_at.hpp"
#include "platform/folder_entries.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::files {
namespace {

using platform::ItemKind;

std::string inspect_failure(const std::string& path, const std::string& error) {
  return "Could not inspect selected path " + display_path(path) + ": " + error;
}

std::string open_failure(const std::string& folder, const std::string& error) {
  return "Could not read selected folder " + display_path(folder) + ": " + error;
}

// An absent kind becomes kUnknown, which kTypeWhenUnknown has looked up later; kOther is a known
// answer and causes no such read.
ItemType type_from_kind(std::optional<ItemKind> kind) {
  if (!kind) return ItemType::kUnknown;
  switch (*kind) {
    case ItemKind::folder:
      return ItemType::kFolder;
    case ItemKind::file:
      return ItemType::kFile;
    case ItemKind::link:
      return ItemType::kLink;
    case ItemKind::other:
      break;
  }
  return ItemType::kOther;
}

// Reads the item's attributes relative to the open folder, as `wanted` asks.
void read_attributes(int folder_fd, const std::string& folder, ListedAttributes wanted,
                     ListedItem& item) {
  // kNone reads nothing. With kTypeWhenUnknown an item listed as kFile costs no read, while a
  // kUnknown one is looked up without following links, so its type is filled in below.
  const bool needed =
      wanted == ListedAttributes::kOwn || wanted == ListedAttributes::kFollowLinks ||
      (wanted == ListedAttributes::kTypeWhenUnknown && item.type == ItemType::kUnknown);
  if (!needed) return;
  const auto links =
      wanted == ListedAttributes::kFollowLinks ? platform::Links::follow : platform::Links::own;
  auto attributes = platform::status_at(folder_fd, item.name, links);
  if (!attributes) {
    // The item stays in the listing with the type it had and no attributes, and read_all goes on
    // to the next one.
    item.inspect_error = inspect_failure(join_path(folder, item.name), attributes.error());
    return;
  }
  item.attributes = *attributes;
  // Links followed, the attributes describe the target; the type stays the item's own.
  if (links == platform::Links::own) item.type = type_from_kind(attributes->kind);
}

Result<FolderListing> read_all(UniqueFd folder_fd, const std::string& folder,
                               ListedAttributes wanted) {
  auto entries = platform::FolderEntries::open(std::move(folder_fd));
  if (!entries) return fail(open_failure(folder, entries.error()));
  FolderListing listing;
  for (;;) {
    auto entry = entries->next();
    if (!entry) {
      // The listing is still returned as a success with the items read so far, so a caller must
      // check item_error before taking it as complete.
      listing.item_error = "Could not read an item inside selected folder " + display_path(folder) +
                           ": " + entry.error();
      break;
    }
    if (!*entry) break;
    ListedItem item{std::move((*entry)->name), type_from_kind((*entry)->kind), {}, {}};
    read_attributes(entries->folder_fd(), folder, wanted, item);
    listing.items.push_back(std::move(item));
  }
  return listing;
}

}  // namespace

Result<platform::ItemStatus> inspect_item(const std::string& path, LinkHandling links) {
  auto attributes = platform::status_of_path(
      path, links == LinkHandling::kOwnAttributes ? platform::Links::own : platform::Links::follow);
  if (!attributes) return fail(inspect_failure(path, attributes.error()));
  return attributes;
}

Result<FolderListing> read_folder_listing(const std::string& folder, ListedAttributes wanted) {
  auto folder_fd = platform::open_folder_path(platform::path_from_utf8(folder));
  if (!folder_fd) return fail(open_failure(folder, folder_fd.error()));
  return read_all(std::move(*folder_fd), folder, wanted);
}

// The reason for a failed open is dropped: the empty descriptor only tells the caller to look at
// the path another way.
UniqueFd open_listed_folder(const std::string& folder) {
  auto folder_fd = platform::open_folder_path_no_follow(platform::path_from_utf8(folder));
  return folder_fd ? std::move(*folder_fd) : UniqueFd();
}

Result<FolderListing> read_folder_listing(UniqueFd folder_fd, const std::string& folder,
                                          ListedAttributes wanted) {
  return read_all(std::move(folder_fd), folder, wanted);
}

// nullopt means the folder could not be opened; a failure after that comes back as an error inside
// the Result.
std::optional<Result<FolderListing>> list_listed_folder(const std::string& folder,
                                                        ListedAttributes wanted) {
  UniqueFd folder_fd = open_listed_folder(folder);
  if (!folder_fd) return std::nullopt;
  return read_folder_listing(std::move(folder_fd), folder, wanted);
}

}  // namespace lockmere::files
