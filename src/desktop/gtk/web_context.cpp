/*
 * Builds the web engine's context on either in-memory or on-disk storage, then sends it a first
 * cookie query whose only use is its side effect.
 */
#include "desktop/gtk/web_context.hpp"

#include "desktop/gtk/app_scheme.hpp"

namespace lockmere::desktop {
namespace {

// Asking the cookie store anything starts the process that keeps it; the answer itself
// is not needed.
void on_cookie_policy(GObject* manager, GAsyncResult* result, gpointer) {
  // Completes the asynchronous call; the null error argument means a failed query is silently
  // dropped.
  webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
}

}  // namespace

WebKitWebContext* start_web_context(const std::filesystem::path& data_dir,
                                    const std::filesystem::path& cache_dir) {
  // With an empty data_dir, cache_dir is ignored too, so neither directory is handed to the
  // engine.
  WebKitWebsiteDataManager* data =
      data_dir.empty() ? webkit_website_data_manager_new_ephemeral()
                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(),
                                                         nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  register_app_scheme(context);
  // Only queues the request: the callback runs later from the main loop, after this function has
  // returned.
  webkit_cookie_manager_get_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                          nullptr, on_cookie_policy, nullptr);
  // The context holds its own reference to the data manager, so the one from its creation is given
  // up here.
  g_object_unref(data);
  return context;
}

}  // namespace lockmere::desktop
