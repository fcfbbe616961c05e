#include "files/write_test.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <limits>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "common/write_all.hpp"
#include "files/path_names.hpp"

namespace lockmere::files {
namespace {

constexpr std::string_view kContent = "write permission test";

std::string test_file_name() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock before 1970 would give a negative count; the name then carries 0.
  if (nanos < 0) nanos = 0;
  return ".lockmere-write-test-" + std::to_string(::getpid()) + "-" + std::to_string(nanos);
}

std::string cannot_write(const std::string& folder) {
  return "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
         "to edit: " +
         display_path(folder);
}

}  // namespace

Status check_folder_writable(const std::string& folder) {
  const std::string test_path = join_path(folder, test_file_name());
  UniqueFd file(::open(test_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return fail(cannot_write(folder));

  if (auto written = write_all(file.get(), kContent); !written) {
    ::unlink(test_path.c_str());
    file.reset();
    return fail(cannot_write(folder) + " (" + written.error() + ")");
  }
  file.reset();

  if (::unlink(test_path.c_str()) != 0) {
    return fail(
        "Lockmere can write to this folder, but could not remove a temporary test file. Choose "
        "a folder where temporary files can be cleaned up: " +
        display_path(folder) + " (" + last_os_error() + ")");
  }
  return {};
}

}  // namespace lockmere::files
