// Opening an address with the desktop's default handler, through GIO.

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace lockmere::platform {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// GIO reports its own error codes, not errno values. The failure text carries an errno-like
// code so that it reads like every other system error: the closest errno for the common GIO
// and spawn codes, EIO for anything else (GIO's generic "failed" included).
int errno_for(const GError& error) {
  if (error.domain == G_IO_ERROR) {
    switch (error.code) {
      case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
      case G_IO_ERROR_EXISTS:
        return EEXIST;
      case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
      case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
      case G_IO_ERROR_INVALID_ARGUMENT:
      case G_IO_ERROR_INVALID_FILENAME:
        return EINVAL;
      case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
      case G_IO_ERROR_NOT_SUPPORTED:
        return EOPNOTSUPP;
      case G_IO_ERROR_CANCELLED:
        return ECANCELED;
      case G_IO_ERROR_TIMED_OUT:
        return ETIMEDOUT;
      case G_IO_ERROR_BUSY:
        return EBUSY;
      case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return EHOSTUNREACH;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return ECONNREFUSED;
      default:
        return EIO;
    }
  }
  if (error.domain == G_SPAWN_ERROR) {
    switch (error.code) {
      case G_SPAWN_ERROR_FORK:
      case G_SPAWN_ERROR_NOMEM:
        return ENOMEM;
      case G_SPAWN_ERROR_ACCES:
        return EACCES;
      case G_SPAWN_ERROR_NOENT:
        return ENOENT;
      case G_SPAWN_ERROR_NOEXEC:
        return ENOEXEC;
      case G_SPAWN_ERROR_TOO_BIG:
        return E2BIG;
      default:
        return EIO;
    }
  }
  return EIO;
}

}  // namespace

Status open_uri(std::string_view uri) {
  std::string address(uri);
  GError* raw_error = nullptr;
  // No launch context: the handler starts as a normal window and nothing waits for it.
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw_error)) return {};
  if (raw_error == nullptr)
    return fail("The address could not be opened (os error " + std::to_string(EIO) + ")");
  ErrorPtr error(raw_error);
  return fail(std::string(error->message) + " (os error " + std::to_string(errno_for(*error)) +
              ")");
}

}  // namespace lockmere::platform
