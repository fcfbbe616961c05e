/*
 * Creates the partial folder that a restore is written into and later gives it its final name.
 * Both steps work on names relative to the parent's open descriptor, so they keep to the same
 * parent even if its path is changed meanwhile. The rename tries the atomic no-replace form first
 * and falls back to claiming the name.
 */
#include "decrypt/partial_folder.hpp"

#include "common/utf8.hpp"
#include "decrypt/folder_fd.hpp"
#include "platform/disk.hpp"
#include "platform/folder_at.hpp"
#include "platform/remove_tree.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::decrypt {

Result<PartialFolder> create_partial_folder(const std::filesystem::path& partial) {
  auto failure = [&](const std::string& error) {
    return fail("stage: creating partial restore folder " +
                to_text_lossy(platform::utf8_of(partial)) + "; " + error);
  };
  PartialFolder folder;
  folder.name = platform::utf8_of(partial.filename());
  std::filesystem::path parent = partial.parent_path();
  auto parent_fd = platform::open_folder_path(parent.empty() ? std::filesystem::path(".") : parent);
  if (!parent_fd) return failure(parent_fd.error());
  folder.parent_fd = std::move(*parent_fd);
  // A plain creation of the last component: any existing name refuses it.
  auto made = platform::make_folder_at(folder.parent_fd.get(), folder.name);
  if (!made) return failure(made.error());
  // A false value means the name was already there. make_and_open_folder_at accepts that case, but
  // here it is a failure.
  if (!*made) return failure(platform::name_taken_text());
  auto opened = open_folder_at(folder.parent_fd.get(), folder.name);
  // The removal takes only an empty folder, so content that someone else put there meanwhile
  // stays. Its result is ignored in favour of the opening error.
  if (!opened) {
    (void)platform::remove_empty_folder_at(folder.parent_fd.get(), folder.name);
    return failure(opened.error());
  }
  folder.fd = std::move(*opened);
  return folder;
}

Status move_folder_into_claimed_name(int parent_fd, const std::string& from,
                                     const std::string& to) {
  return platform::rename_into_claimed_name_at(parent_fd, from, to);
}

Status move_folder_no_replace(int parent_fd, const std::string& from, const std::string& to) {
  auto renamed = platform::rename_no_replace_at(parent_fd, from, to);
  // Real errors, a taken name among them, end here. Only a false value, which is no error, leads
  // on to the fallback.
  if (!renamed) return fail(renamed.error());
  if (*renamed) return {};
  // Network and user-space file systems often lack the no-replace flavour of rename.
  return move_folder_into_claimed_name(parent_fd, from, to);
}

}  // namespace lockmere::decrypt
