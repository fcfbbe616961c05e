#include "encrypt/tar_writer.hpp"

#include <span>
#include <vector>

#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "encrypt/selection_walks.hpp"
#include "encrypt/tar_header.hpp"
#include "files/path_names.hpp"
#include "platform/file_io.hpp"
#include "platform/item_status.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::encrypt {

using files::display_path;
using files::FolderListing;
using files::inspect_item;
using files::ItemType;
using files::join_path;
using files::LinkHandling;
using files::ListedAttributes;
using files::ListedItem;
using files::open_listed_folder;
using files::read_folder_listing;

namespace {

using platform::ItemKind;

constexpr TarBlock kZeroBlock{};

std::string not_archivable(const std::string& path) {
  return "Cannot archive " + display_path(path) +
         ": only regular files and folders can be encrypted";
}

std::string changed_size(const std::string& path) {
  return "File changed size while it was being archived: " + display_path(path);
}

Result<std::size_t> read_some(int fd, std::uint8_t* into, std::size_t size) {
  return platform::read_some(fd, std::as_writable_bytes(std::span(into, size)));
}

}  // namespace

std::string top_level_name(const std::string& file_name, std::size_t position,
                           std::size_t input_count) {
  std::string text = to_text_lossy(file_name);
  if (input_count <= 1) return text;
  std::string number = std::to_string(position);
  if (number.size() < 2) number.insert(0, 1, '0');
  return number + "_" + text;
}

// One item still to be written. `type` is what the parent's listing said the item is, so
// the usual cases need no separate attribute read; kUnknown means look at the path.
struct TarWriter::PendingItem {
  std::string path;
  std::string entry_name;    // as written in the header ("Photos/" for a selected folder)
  std::string child_prefix;  // what names below it start with ("Photos")
  ItemType type = ItemType::kUnknown;
};

Status TarWriter::append_folder(const std::string& path, const std::string& top_name) {
  PendingStack stack;
  stack.push_back({path, top_name + "/", top_name, ItemType::kUnknown});
  while (!stack.empty()) {
    PendingItem item = std::move(stack.back());
    stack.pop_back();
    if (auto done = append_item(std::move(item), stack); !done) return done;
  }
  return {};
}

Status TarWriter::append_item(PendingItem item, PendingStack& stack) {
  switch (item.type) {
    case ItemType::kFile:
      // The open refuses a link and the open handle's attributes decide the rest.
      return append_opened_file(item.path, item.entry_name);
    case ItemType::kLink:
      // The selection was checked for links before writing began; one that appeared since
      // is refused rather than followed.
      return fail(symlink_message(item.path));
    case ItemType::kFolder:
      return append_listed_folder(std::move(item), stack);
    case ItemType::kUnknown:
    case ItemType::kOther:
      break;
  }

  auto attributes = inspect_item(item.path, LinkHandling::kOwnAttributes);
  if (!attributes) return fail(attributes.error());
  if (leave_out_ && *leave_out_ == attributes->identity) return {};
  if (attributes->kind == ItemKind::link) return fail(symlink_message(item.path));
  if (attributes->kind == ItemKind::file) return append_opened_file(item.path, item.entry_name);
  if (attributes->kind != ItemKind::folder) return fail(not_archivable(item.path));
  return append_folder_entry(item, *attributes, read_folder_listing(item.path), stack);
}

// A folder from its parent's listing: opened once, its attributes read from the open
// handle and its listing read through the same handle.
Status TarWriter::append_listed_folder(PendingItem item, PendingStack& stack) {
  UniqueFd folder = open_listed_folder(item.path);
  if (!folder) {
    // No longer a folder we can open (replaced, removed, unreadable): look at the path
    // afresh, which gives the message a walk without the listing's type would give.
    item.type = ItemType::kUnknown;
    return append_item(std::move(item), stack);
  }
  auto attributes = platform::status_of(folder.get());
  if (!attributes) {
    return fail("Could not inspect selected path " + display_path(item.path) + ": " +
                attributes.error());
  }
  if (leave_out_ && *leave_out_ == attributes->identity) return {};
  return append_folder_entry(
      item, *attributes, read_folder_listing(std::move(folder), item.path, ListedAttributes::kNone),
      stack);
}

// Pushes the folder's items in listing order, then writes the folder's own entry.
Status TarWriter::append_folder_entry(const PendingItem& item,
                                      const platform::ItemStatus& attributes,
                                      const Result<FolderListing>& listing, PendingStack& stack) {
  if (!listing) return fail(listing.error());
  if (listing->item_error) return fail(*listing->item_error);
  for (const ListedItem& child : listing->items) {
    std::string child_path = join_path(item.path, child.name);
    if (!is_valid_utf8(child.name)) {
      return fail("File name is not valid Unicode: " + display_path(child_path));
    }
    std::string child_name = item.child_prefix + "/" + child.name;
    stack.push_back({std::move(child_path), child_name, child_name, child.type});
  }
  EntryMetadata folder{EntryKind::kFolder, attributes.read_only, 0,
                       header_mtime(attributes.modified_seconds)};
  return out_.write(entry_header_blocks(item.entry_name, folder));
}

Status TarWriter::append_file(const std::string& path, const std::string& name) {
  return append_opened_file(path, name);
}

Status TarWriter::append_opened_file(const std::string& path, const std::string& name) {
  // Non-blocking, so that a pipe put in a file's place cannot stall the open; it is then
  // refused below. Regular files ignore the flag.
  auto opened = platform::open_for_reading_no_follow(platform::path_from_utf8(path));
  if (!opened) return fail("Could not open " + display_path(path) + ": " + opened.error());
  if (!*opened) return fail(symlink_message(path));
  const UniqueFd file = std::move(**opened);
  auto attributes = platform::status_of(file.get());
  if (!attributes) {
    return fail("Could not read the attributes of " + display_path(path) + ": " +
                attributes.error());
  }
  if (leave_out_ && *leave_out_ == attributes->identity) return {};
  if (attributes->kind != ItemKind::file) return fail(not_archivable(path));

  const std::uint64_t size = attributes->size;
  EntryMetadata entry{EntryKind::kFile, attributes->read_only, size,
                      header_mtime(attributes->modified_seconds)};
  if (auto written = out_.write(entry_header_blocks(name, entry)); !written) return written;
  if (auto copied = copy_file_data(file.get(), path, size); !copied) return copied;

  std::size_t tail = static_cast<std::size_t>(size % kTarBlock);
  return tail == 0 ? Status{} : write_zeros(kTarBlock - tail);
}

// The header promised `size` bytes: copy exactly that many, and fail if the file ends
// early or turns out longer, so header and data never disagree. When the space for the
// last read has room for one byte more, that read asks for it: getting it means the file
// grew, getting less means the file ended where it should, and no separate read is
// needed to find its end.
Status TarWriter::copy_file_data(int file, const std::string& path, std::uint64_t size) {
  std::uint64_t remaining = size;
  bool end_seen = false;
  while (remaining > 0) {
    std::span<std::uint8_t> space = out_.buffer();
    const bool direct = !space.empty();
    if (!direct) {
      // The output offers no room of its own right now: copy through our own buffer.
      bounce_.resize(kBounceSize);
      space = bounce_;
    }
    const bool room_for_more = space.size() > remaining;
    const std::size_t want = room_for_more ? static_cast<std::size_t>(remaining) + 1 : space.size();
    auto got = read_some(file, space.data(), want);
    if (!got) return fail("Could not read " + display_path(path) + ": " + got.error());
    if (*got == 0) return fail(changed_size(path));
    const std::size_t count = *got;
    if (count > remaining) return fail(changed_size(path));
    Status handed_over = direct ? out_.commit(count) : out_.write(space.first(count));
    if (!handed_over) return handed_over;
    remaining -= count;
    end_seen = room_for_more && count < want;
  }
  if (end_seen) return {};
  std::uint8_t probe = 0;
  auto extra = read_some(file, &probe, 1);
  if (!extra) return fail("Could not read " + display_path(path) + ": " + extra.error());
  if (*extra > 0) return fail(changed_size(path));
  return {};
}

Status TarWriter::finish() {
  return write_zeros(2 * kTarBlock);
}

Status TarWriter::write_zeros(std::size_t count) {
  while (count > 0) {
    std::size_t now = count < kTarBlock ? count : kTarBlock;
    if (auto written = out_.write(std::span(kZeroBlock.data(), now)); !written) return written;
    count -= now;
  }
  return {};
}

}  // namespace lockmere::encrypt
