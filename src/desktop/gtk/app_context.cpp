#include "desktop/gtk/app_context.hpp"

#include "app/app_handle.hpp"
#include "app/config.hpp"
#include "desktop/embedded_files.hpp"
#include "desktop/page_assets.hpp"
#include "platform/private_folders.hpp"

namespace lockmere::desktop {
namespace {

Result<PixbufPtr> load_icon() {
  const auto png = window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return fail("PNG images cannot be read");
  GError* error = nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                    gdk_pixbuf_loader_close(loader, &error);
  PixbufPtr icon;
  if (read) {
    icon.reset(gdk_pixbuf_loader_get_pixbuf(loader));
    if (icon) g_object_ref(icon.get());
  }
  std::string reason = error != nullptr ? error->message : "no image";
  if (error != nullptr) g_error_free(error);
  g_object_unref(loader);
  if (!icon) return fail("The window icon cannot be read: " + reason);
  return icon;
}

Result<std::filesystem::path> make_folder(const std::filesystem::path& folder) {
  if (Status made = create_private_folders(folder); !made) return fail(made.error());
  return folder;
}

}  // namespace

Result<AppContext> build_app_context() {
  // A page build without its start page cannot show anything.
  const EmbeddedFile* index = find_page_file(embedded_page_files(), "/index.html");
  if (index == nullptr) return fail("The embedded page has no index.html");
  if (auto page = unpack_page_file(*index); !page) return fail(page.error());

  auto icon = load_icon();
  if (!icon) return fail(icon.error());

  // Without a data folder the window still starts: the web view keeps its storage in
  // memory for this run, and each log operation reports or swallows the folder's failure.
  auto data_dir = resolve_app_data_dir(config::kIdentifier);
  if (!data_dir) return AppContext{{}, {}, std::move(*icon)};
  auto web_data = make_folder(*data_dir / "webview");
  if (!web_data) return AppContext{{}, {}, std::move(*icon)};

  return AppContext{*web_data, *web_data / "cache", std::move(*icon)};
}

}  // namespace lockmere::desktop
