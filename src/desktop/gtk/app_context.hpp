#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <memory>

#include "common/result.hpp"

namespace lockmere::desktop {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Everything the window is built from, prepared before any window exists: the checked
// embedded page, the window icon and the folders the web view keeps its data in (both
// empty when the application data folder is not available).
struct AppContext {
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
  PixbufPtr icon;
};

// Builds the context. The web view's data lives in the application data folder (named by
// the application identifier, so renaming the program keeps local storage).
Result<AppContext> build_app_context();

}  // namespace lockmere::desktop
