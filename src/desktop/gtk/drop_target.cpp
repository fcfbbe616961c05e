#include "desktop/gtk/drop_target.hpp"

#include <string>
#include <vector>

#include "desktop/gtk/drop_paths.hpp"

namespace lockmere::desktop {
namespace {

using nlohmann::ordered_json;

// What the window knows about the drag in progress; one per window.
struct DropState {
  const AppHandle* app = nullptr;
  bool inside = false;          // drag-enter has been reported for this drag
  bool data_requested = false;  // the paths of this drag have been asked for
  bool dropping = false;        // the drop happened; the next data completes it
  guint leave_source = 0;       // pending drag-leave report
};

enum : guint { kUriList = 1 };

ordered_json paths_payload(const std::vector<std::string>& paths) {
  ordered_json payload = ordered_json::object();
  payload["paths"] = paths;
  return payload;
}

// A leave reported by GTK waits for the next idle moment (see on_leave); motion or a drop
// before then shows the drag is still over the window.
void cancel_pending_leave(DropState& state) {
  if (state.leave_source == 0) return;
  g_source_remove(state.leave_source);
  state.leave_source = 0;
}

void request_paths(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                   gpointer data) {
  auto* state = static_cast<DropState*>(data);
  // GTK reports a leave and an immediate re-entry when the pointer crosses child widgets;
  // the drag never left the window.
  cancel_pending_leave(*state);
  if (!state->inside && !state->data_requested) {
    state->data_requested = true;
    request_paths(widget, context, time);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean report_leave(gpointer data) {
  auto* state = static_cast<DropState*>(data);
  state->leave_source = 0;
  if (state->inside) state->app->emit("drag-leave", ordered_json::object());
  state->inside = false;
  state->data_requested = false;
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  // GTK also sends a leave just before a drop; report it only if no drop follows.
  if (state->leave_source == 0) state->leave_source = g_idle_add(report_leave, state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                 gpointer data) {
  auto* state = static_cast<DropState*>(data);
  cancel_pending_leave(*state);
  state->dropping = true;
  request_paths(widget, context, time);
  return TRUE;
}

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  std::vector<std::string> paths;
  if (selection != nullptr && gtk_selection_data_get_length(selection) > 0) {
    const auto* bytes = gtk_selection_data_get_data(selection);
    const auto length = static_cast<size_t>(gtk_selection_data_get_length(selection));
    paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), length));
  }
  if (state->dropping) {
    state->dropping = false;
    state->inside = false;
    state->data_requested = false;
    state->app->emit("drag-drop", paths_payload(paths));
    gtk_drag_finish(context, TRUE, FALSE, time);
    return;
  }
  // Paths asked for during a hover that has since been reported as left arrive with no
  // drag over the window: entering now would leave the drop zone lit until the next drag.
  if (!state->inside && state->data_requested) {
    state->inside = true;
    state->app->emit("drag-enter", paths_payload(paths));
  }
}

}  // namespace

void install_drop_target(GtkWidget* window, GtkWidget* web_view, const AppHandle& app) {
  gtk_drag_dest_unset(web_view);

  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
  };
  gtk_drag_dest_set(
      window, static_cast<GtkDestDefaults>(0), kTargets, 1,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  // The state lives as long as the window.
  auto* state = new DropState{&app};
  g_object_set_data_full(G_OBJECT(window), "lockmere-drop-state", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(window, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace lockmere::desktop
