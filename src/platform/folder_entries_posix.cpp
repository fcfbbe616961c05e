/*
 * Lists an open folder through a DIR stream that takes over the caller's descriptor. Once open has
 * built the stream, next steps it one entry at a time, and folder_fd lends out the descriptor
 * under it, which stays open as long as the State lives. A moved-from FolderEntries has no State,
 * so neither may be called on it.
 */
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.hpp"
#include "platform/folder_entries.hpp"

namespace lockmere::platform {
namespace {

std::optional<ItemKind> kind_from_listing(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return ItemKind::folder;
    case DT_REG:
      return ItemKind::file;
    case DT_LNK:
      return ItemKind::link;
    case DT_UNKNOWN:
      // None means the kind is not known; other means it is known to be something else.
      return std::nullopt;
    default:
      return ItemKind::other;
  }
}

}  // namespace

struct FolderEntries::State {
  DIR* dir = nullptr;
  ~State() {
    if (dir != nullptr) ::closedir(dir);
  }
};

FolderEntries::FolderEntries(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderEntries::FolderEntries(FolderEntries&&) noexcept = default;
FolderEntries& FolderEntries::operator=(FolderEntries&&) noexcept = default;
FolderEntries::~FolderEntries() = default;

Result<FolderEntries> FolderEntries::open(UniqueFd folder) {
  auto state = std::make_unique<State>();
  state->dir = ::fdopendir(folder.get());
  if (state->dir == nullptr) return fail(errno_error_text(errno));
  // Released only once fdopendir has succeeded: on failure folder still closes the descriptor, on
  // success closedir does.
  folder.release();  // the listing owns it now
  return FolderEntries(std::move(state));
}

int FolderEntries::folder_fd() const {
  return ::dirfd(state_->dir);
}

Result<std::optional<FolderEntry>> FolderEntries::next() {
  for (;;) {
    // readdir returns null both at the end and on an error, so only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(state_->dir);
    if (entry == nullptr) {
      if (errno != 0) return fail(errno_error_text(errno));
      return std::optional<FolderEntry>();
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return std::optional<FolderEntry>(FolderEntry{entry->d_name, kind_from_listing(entry->d_type)});
  }
}

}  // namespace lockmere::platform
