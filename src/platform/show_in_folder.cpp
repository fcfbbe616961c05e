// Showing a file in the user's file manager: the freedesktop FileManager1 interface, which
// opens the containing folder with the file selected, else the folder's default handler.

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/os_error.hpp"
#include "platform/platform.hpp"

namespace lockmere::platform {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Starting a file manager through bus activation may take a few seconds.
constexpr int kCallTimeoutMs = 10000;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using BusPtr = std::unique_ptr<GDBusConnection, Unref>;

// True when a file manager on the session bus accepted the request.
bool ask_file_manager(const std::string& uri) {
  GError* error = nullptr;
  BusPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The second argument is a startup notification id; there is none to pass on.
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName,
                                  "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Status show_in_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail("Only a full path can be shown in its folder.");
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());

  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return fail(os_error_text(EINVAL));
  if (ask_file_manager(uri.get())) return {};

  GText folder_uri(g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr));
  if (!folder_uri) return fail(os_error_text(EINVAL));
  return open_uri(folder_uri.get());
}

}  // namespace lockmere::platform
