/*
 * Marks an open file sparse through the Windows handle behind its descriptor.
 */
#include <windows.h>
#include <winioctl.h>

#include "platform/error_text.hpp"
#include "platform/sparse_file.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {

Status mark_file_sparse(int fd) {
  auto file = win32::handle_of(fd);
  if (!file) return fail(file.error());
  FILE_SET_SPARSE_BUFFER sparse{};
  sparse.SetSparse = TRUE;
  // DeviceIoControl requires this count when no OVERLAPPED is passed, even though no output is
  // asked for.
  DWORD returned = 0;
  if (!DeviceIoControl(*file, FSCTL_SET_SPARSE, &sparse, sizeof sparse, nullptr, 0, &returned,
                       nullptr)) {
    return fail(last_win32_error());
  }
  return {};
}

}  // namespace lockmere::platform
