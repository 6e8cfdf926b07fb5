// A stand-in for a file manager in the window test: a small window at the given screen position
// that offers the files named on its command line as a text/uri-list drag, as file managers do,
// or with --drop takes a text/uri-list dropped on it and prints each URI on a line of its own.
// The test presses the mouse on one window and drags onto the other with xdotool.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void offer_files(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer raw) {
  const auto* uris = static_cast<const std::vector<std::string>*>(raw);
  std::vector<gchar*> list;
  for (const std::string& uri : *uris) list.push_back(const_cast<gchar*>(uri.c_str()));
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

// Prints what was dropped and ends: one drop is all the test makes.
void take_drop(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
               guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  const bool taken = uris != nullptr;
  for (gchar** uri = uris; taken && *uri != nullptr; ++uri) std::printf("%s\n", *uri);
  std::fflush(stdout);
  g_strfreev(uris);
  gtk_drag_finish(drag, taken ? TRUE : FALSE, FALSE, time);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool drop = argc >= 2 && std::strcmp(argv[1], "--drop") == 0;
  const int first = drop ? 2 : 1;
  if (argc < first + 2 || (!drop && argc < 4)) return 2;  // [--drop] X Y FILE...
  std::vector<std::string> uris;
  for (int i = first + 2; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) return 2;
    uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), drop ? "drop target" : "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[first]), std::atoi(argv[first + 1]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  if (drop) {
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(take_drop), nullptr);
  } else {
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(offer_files), &uris);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
