/* Test helper: a small window that offers files as a text/uri-list drag source, so an
 * end-to-end test can drag real files onto the application with the X pointer.
 *
 *   lockmere-drag-source X Y FILE...
 *
 * The window (160 x 160) is placed at X, Y; "ready" is printed once it is on screen.
 * The program ends after one drag has finished, or when it is killed.
 * With LOCKMERE_DRAG_DATA_LATE=1, the files are handed over only once the drag has ended,
 * as from a slow source: a target that asked for them while the pointer passed over it
 * gets them after the pointer left. */
#include <gtk/gtk.h>
#include <stdio.h>

static char** uris;
static gboolean data_late;
static gboolean drag_ended;

static void on_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                   guint info, guint time, gpointer user) {
  (void)widget; (void)context; (void)info; (void)time; (void)user;
  /* Keeps handling the pointer, so the drag moves on (and leaves its target) before the
   * target has its data. */
  while (data_late && !drag_ended) {
    gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  }
  gtk_selection_data_set_uris(data, uris);
}

static void on_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget; (void)context; (void)user;
  drag_ended = TRUE;
  gtk_main_quit();
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user) {
  (void)widget; (void)event; (void)user;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  data_late = g_strcmp0(g_getenv("LOCKMERE_DRAG_DATA_LATE"), "1") == 0;
  if (argc < 4) {
    fprintf(stderr, "usage: lockmere-drag-source X Y FILE...\n");
    return 2;
  }
  uris = g_new0(char*, argc - 2);
  for (int i = 3; i < argc; ++i) {
    uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);
    if (uris[i - 3] == NULL) {
      fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      return 2;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  /* A drag may end while the files are still being handed over (see on_get): send them
   * before leaving. */
  gdk_display_flush(gdk_display_get_default());
  g_usleep(200000);
  return 0;
}
