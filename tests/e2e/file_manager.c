// A stand-in file manager for the tests: owns org.freedesktop.FileManager1 on the session
// bus and writes each ShowItems call as one line, "ShowItems <uri> <uri>... startup=<id>",
// to standard output. Prints "ready" once the name is owned.
//   lockmere-file-manager
#include <gio/gio.h>
#include <stdio.h>

// GLib's main loop drives everything here through callbacks. Once the bus is connected, on_bus
// exports the object described by this XML; on_name then announces readiness, and on_call prints
// and answers each request. Losing the name ends the loop and the process.
static const char kInterface[] =
    "<node>"
    "  <interface name='org.freedesktop.FileManager1'>"
    "    <method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "    <method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "    <method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "  </interface>"
    "</node>";

static void on_call(GDBusConnection *connection, const gchar *sender, const gchar *path,
                    const gchar *interface, const gchar *method, GVariant *parameters,
                    GDBusMethodInvocation *invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  GVariantIter *uris = NULL;
  const gchar *startup = NULL;
  // All three methods take the same (as, s) arguments, so one unpacking serves them. "&s" borrows
  // the string from parameters, while the iterator is owned here and must be freed.
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  printf("%s", method);
  const gchar *uri = NULL;
  while (g_variant_iter_next(uris, "&s", &uri)) printf(" %s", uri);
  // An empty list and empty id give "ShowItems startup=".
  printf(" startup=%s\n", startup);
  // Piped output is block-buffered, so without the flush a waiting reader would not see the line.
  fflush(stdout);
  g_variant_iter_free(uris);
  // NULL sends an empty reply, which the caller may be waiting for.
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static void on_bus(GDBusConnection *connection, const gchar *name, gpointer data) {
  (void)name;
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kInterface, NULL);
  // Registering before the name is acquired means no caller can find the name without its object.
  g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                    node->interfaces[0], &vtable, data, NULL, NULL);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(node);
}

static void on_name(GDBusConnection *connection, const gchar *name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *connection, const gchar *name, gpointer loop) {
  (void)connection;
  fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(loop);
}

int main(void) {
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, loop, NULL);
  g_main_loop_run(loop);
  // Only on_lost quits the loop, so returning at all means failure.
  return 1;
}
