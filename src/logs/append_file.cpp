/*
 * Opens, appends and closes within one call. The close is checked because some file systems report
 * a failed write only then; earlier returns leave closing to UniqueFd.
 */
#include "logs/append_file.hpp"

#include "common/unique_fd.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/write_all.hpp"

namespace lockmere::logs {

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  Result<UniqueFd> fd = platform::open_file(path, platform::FileOpening::append_private);
  if (!fd) return fail(fd.error());
  Status written = write_all(fd->get(), bytes);
  if (!written) return written;
  if (fd->close() != 0) return fail(last_os_error());
  return {};
}

}  // namespace lockmere::logs
