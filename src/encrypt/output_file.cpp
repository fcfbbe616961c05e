#include "encrypt/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.hpp"
#include "encrypt/output_paths.hpp"
#include "platform/item_status.hpp"

namespace lockmere::encrypt {
namespace {

// Another process can take a free name between the look and the create or rename; each
// loss means looking again. The bound only stops a pathological race from spinning.
constexpr int kNameAttempts = 100;

// rename that never replaces: fails with EEXIST when something is at `to`. File systems
// without the no-replace rename get the same guarantee from link + unlink.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<PartialFile> PartialFile::create(const OutputPlan& plan, std::string& attempted_path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    attempted_path = partial_path_for(plan.final_path);
    UniqueFd fd(::open(attempted_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return PartialFile(std::move(fd), attempted_path);
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail(os_error_text(EEXIST));
}

PartialFile::~PartialFile() {
  if (path_.empty()) return;
  fd_.reset();
  ::unlink(path_.c_str());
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
    if (::rename(path_.c_str(), plan.final_path.c_str()) != 0) return fail(last_os_error());
    path_.clear();
    return plan.final_path;
  }
  std::string target = plan.final_path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (rename_no_replace(path_, target) == 0) {
      path_.clear();
      return target;
    }
    if (errno != EEXIST) return fail(last_os_error());
    target = unique_path_in(plan.folder, plan.name);
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace lockmere::encrypt
