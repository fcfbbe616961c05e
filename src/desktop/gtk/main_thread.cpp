#include "desktop/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace lockmere::desktop {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  // The main loop owns the default context for as long as it runs; no other thread ever
  // does, so ownership tells the main thread apart.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  // Sources of equal priority are dispatched in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

}  // namespace lockmere::desktop
