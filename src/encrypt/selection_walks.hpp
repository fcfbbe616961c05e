#pragma once

// The four walks over a selected path. Each reads the tree as it is at the moment it
// reaches an item, stops at the first error and returns that error's text. Counts
// saturate instead of wrapping.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "encrypt/archive_name_check.hpp"
#include "encrypt/preflight.hpp"
#include "files/folder_listing.hpp"

namespace lockmere::encrypt {

// "This selection contains a symlink, which Lockmere does not encrypt yet. ..." naming
// the link.
std::string symlink_message(const std::string& link_path);

// The path of the first symbolic link met (the path itself included), or none.
Result<std::optional<std::string>> find_first_symlink(const std::string& path);

// The archive bytes the path will produce apart from long-name entries and the end
// blocks: 512 per file and folder plus file data rounded up to 512. The file being
// written, when given, is left out as the archive leaves it out.
Result<std::uint64_t> estimate_archive_size(const std::string& path,
                                            std::optional<files::FileIdentity> leave_out = {});

// Adds the path's files, folders, empty folders, bytes and depth to the counters
// (input_count and warnings untouched). A link fails with the symlink message. With
// `names`, every name the archive would give these items (`archive_name` being the path's
// own) also goes through the restore side's name checks.
Status collect_preflight(const std::string& path, std::uint64_t depth, SelectionPreflight& counters,
                         ArchiveNameCheck* names = nullptr, const std::string& archive_name = {});

}  // namespace lockmere::encrypt
