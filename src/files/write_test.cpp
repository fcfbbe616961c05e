/*
 * Tries a folder out by creating, filling and deleting one small file, all through the same path.
 * The first step that fails ends the check with its own message, so a later step runs only on what
 * the earlier ones left.
 */
#include "files/write_test.hpp"

#include <chrono>
#include <limits>

#include "common/unique_fd.hpp"
#include "files/path_names.hpp"
#include "platform/file_io.hpp"
#include "platform/process_id.hpp"
#include "platform/utf8_path.hpp"
#include "platform/write_all.hpp"

namespace lockmere::files {
namespace {

constexpr std::string_view kContent = "write permission test";

// The process id sets concurrent runs apart and the time sets apart checks within one run, so a
// clash with an existing name is unlikely.
std::string test_file_name() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock before 1970 would give a negative count; the name then carries 0.
  if (nanos < 0) nanos = 0;
  return ".lockmere-write-test-" + std::to_string(platform::process_id()) + "-" +
         std::to_string(nanos);
}

std::string cannot_write(const std::string& folder) {
  return "Lockmere cannot write to this folder. Choose a file in a folder you have permission "
         "to edit: " +
         display_path(folder);
}

}  // namespace

Status check_folder_writable(const std::string& folder) {
  const auto test_path = platform::path_from_utf8(join_path(folder, test_file_name()));
  auto file = platform::open_file(test_path, platform::FileOpening::create_or_replace);
  if (!file) return fail(cannot_write(folder));

  if (auto written = write_all(file->get(), kContent); !written) {
    // Closed before the removal because Windows can refuse to delete an open file. The removal's
    // own result is dropped so that the write error is the one reported.
    file->reset();
    (void)platform::remove_file_if_present(test_path);
    return fail(cannot_write(folder) + " (" + written.error() + ")");
  }
  file->reset();

  if (auto removed = platform::remove_file_if_present(test_path); !removed) {
    return fail(
        "Lockmere can write to this folder, but could not remove a temporary test file. Choose "
        "a folder where temporary files can be cleaned up: " +
        display_path(folder) + " (" + removed.error() + ")");
  }
  return {};
}

}  // namespace lockmere::files
