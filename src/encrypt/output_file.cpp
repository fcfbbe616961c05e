#include "encrypt/output_file.hpp"

#include "encrypt/output_paths.hpp"
#include "platform/file_io.hpp"
#include "platform/item_status.hpp"
#include "platform/os_error.hpp"
#include "platform/path_rename.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::encrypt {
namespace {

// Another process can take a free name between the look and the create or rename; each
// loss means looking again. The bound only stops a pathological race from spinning.
constexpr int kNameAttempts = 100;

}  // namespace

Result<PartialFile> PartialFile::create(const OutputPlan& plan, std::string& attempted_path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    attempted_path = partial_path_for(plan.final_path);
    auto created = platform::create_new_file(attempted_path);
    if (!created) return fail(created.error());
    if (*created) return PartialFile(std::move(**created), attempted_path);
  }
  return fail(platform::name_exists_text());
}

PartialFile::~PartialFile() {
  // A removal that fails here has no one left to tell; callers that can report it use
  // discard() first.
  (void)discard();
}

Status PartialFile::discard() {
  if (path_.empty()) return {};
  fd_.reset();
  const std::string path = std::exchange(path_, {});
  if (auto removed = platform::remove_file_if_present(platform::path_from_utf8(path)); !removed) {
    return fail(removed.error());
  }
  return {};
}

Result<files::FileIdentity> PartialFile::identity() const {
  auto attributes = platform::status_of(fd_.get());
  if (!attributes) return fail(attributes.error());
  return attributes->identity;
}

Status PartialFile::close() {
  if (fd_.close() != 0) return fail(last_os_error());
  return {};
}

Result<std::string> PartialFile::move_into_place(const OutputPlan& plan) {
  if (plan.replace_existing) {
    if (auto moved = platform::rename_replacing(path_, plan.final_path); !moved) {
      return fail(moved.error());
    }
    path_.clear();
    return plan.final_path;
  }
  std::string target = plan.final_path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto moved = platform::rename_if_free(path_, target);
    if (!moved) return fail(moved.error());
    if (*moved) {
      path_.clear();
      return target;
    }
    target = unique_path_in(plan.folder, plan.name);
  }
  return fail(platform::name_exists_text());
}

}  // namespace lockmere::encrypt
