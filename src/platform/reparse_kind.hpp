#pragma once

// Which Windows items are links. Only a reparse point whose tag is a name surrogate (a
// symbolic link, a junction, a mount point) names another item; every other reparse point
// (a cloud file's placeholder, a deduplicated file, a file kept in an image) is the file or
// folder it appears to be, its data handed out by a file system filter. Plain code over
// Windows' numbers, so that the rule is tested on every system.

#include <cstdint>

#include "platform/item_status.hpp"

namespace lockmere::platform {

// Windows' FILE_ATTRIBUTE_* values and the reparse tag's name-surrogate bit.
inline constexpr std::uint32_t kAttributeFolder = 0x10;
inline constexpr std::uint32_t kAttributeDevice = 0x40;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kTagNameSurrogate = 0x20000000;

// Whether an item with these attributes and this reparse tag (meaningless without the
// reparse-point attribute) is a link.
constexpr bool is_link_tag(std::uint32_t attributes, std::uint32_t tag) {
  return (attributes & kAttributeReparsePoint) != 0 && (tag & kTagNameSurrogate) != 0;
}

// The kind of an item on a disk from its attributes and reparse tag.
constexpr ItemKind item_kind_of(std::uint32_t attributes, std::uint32_t tag) {
  if (is_link_tag(attributes, tag)) return ItemKind::link;
  if ((attributes & kAttributeFolder) != 0) return ItemKind::folder;
  if ((attributes & kAttributeDevice) != 0) return ItemKind::other;
  return ItemKind::file;
}

}  // namespace lockmere::platform
