/*
 * Turns dropped URI-list text into paths, letting GLib split and decode it.
 */
#include "desktop/gtk/drop_paths.hpp"

#include <glib.h>

#include <memory>

#include "common/utf8.hpp"

namespace lockmere::desktop {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  // GLib needs a null-terminated string, which a string_view does not guarantee.
  const std::string text(uri_list);
  std::unique_ptr<char*, decltype(&g_strfreev)> uris(g_uri_list_extract_uris(text.c_str()),
                                                     &g_strfreev);
  if (!uris) return paths;
  for (char** uri = uris.get(); *uri != nullptr; ++uri) {
    std::unique_ptr<char, decltype(&g_free)> path(g_filename_from_uri(*uri, nullptr, nullptr),
                                                  &g_free);
    if (path) paths.push_back(to_text_lossy(path.get()));
  }
  return paths;
}

}  // namespace lockmere::desktop
