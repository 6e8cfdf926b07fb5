/*
 * Carries out the shell services the GTK window offers the page: settings, title, quit, opening or
 * showing files, notifications and dragging a result out. handle replies before returning, so
 * opening and showing report success once the request is handed on, not when the desktop acts.
 * Handing on tries the FileManager1 D-Bus interface, then the OpenURI portal, then xdg-open,
 * passing one heap-held HandOn from callback to callback. start_drag records the file's URI, which
 * the drag-data-get handler connected in the constructor then supplies.
 */
#include "shell/gtk/desktop_services.h"

#include <utility>

#include "shell/app/bridge_policy.h"
#include "shell/app/user_settings.h"

namespace pictaro::shell::gtk {
namespace {

using nlohmann::json;

std::string text_arg(const json& args, const char* key) {
  const auto it = args.find(key);
  // A missing key or a non-string value gives an empty string, which callers treat as absent.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // g_filename_to_uri fails on a relative path, which gives an empty URI.
  std::string result = uri != nullptr ? uri : "";
  g_free(uri);
  return result;
}

std::filesystem::path settings_file() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  // An unset XDG_CONFIG_HOME is passed as empty, so the path falls back to the home folder.
  return user_settings_path(config != nullptr ? config : "", g_get_home_dir());
}

// The last resort for a desktop without a file manager service or portal.
void spawn_xdg_open(const std::string& uri) {
  const gchar* argv[] = {"xdg-open", uri.c_str(), nullptr};
  GError* error = nullptr;
  // The program is looked up on PATH and not waited for. A failure is only logged, since the page
  // has already been answered.
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, nullptr, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error->message);
    g_error_free(error);
  }
}

// One hand-on request, tried through the desktop's services in turn: the file manager's own
// interface, the OpenURI portal, then xdg-open.
struct HandOn {
  std::string method;      // FileManager1 method: "ShowFolders" or "ShowItems"
  std::string target_uri;  // the folder, or the file to show in its folder
  std::string folder_uri;  // what the fallbacks open
};

void after_portal(GObject* source, GAsyncResult* result, gpointer raw) {
  auto* request = static_cast<HandOn*>(raw);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Success ends the chain; on failure xdg-open is the last attempt. Either way this callback owns
  // the request and frees it.
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    g_error_free(error);
    spawn_xdg_open(request->folder_uri);
  }
  delete request;
}

void after_file_manager(GObject* source, GAsyncResult* result, gpointer raw) {
  auto* request = static_cast<HandOn*>(raw);
  GDBusConnection* bus = G_DBUS_CONNECTION(source);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    delete request;
    return;
  }
  g_error_free(error);
  // The file manager call failed or timed out, so the portal is asked to open the folder instead.
  // Ownership of request passes to after_portal.
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.OpenURI", "OpenURI",
                         g_variant_new("(ssa{sv})", "", request->folder_uri.c_str(), nullptr),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, after_portal, request);
}

void hand_on(HandOn request) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus, neither D-Bus attempt can run.
  if (bus == nullptr) {
    spawn_xdg_open(request.folder_uri);
    return;
  }
  const gchar* uris[] = {request.target_uri.c_str(), nullptr};
  // From here the request lives on the heap until after_file_manager or after_portal deletes it.
  auto* held = new HandOn(std::move(request));
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", held->method.c_str(),
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, after_file_manager, held);
  g_object_unref(bus);
}

// A body of "null" makes the page's promise resolve with null.
CommandOutcome done() { return {true, "null"}; }

}  // namespace

DesktopServices::DesktopServices(GtkWindow* window) : window_(window) {
  // this is passed as the signal's data, so the object must stay at its address while connected;
  // the destructor disconnects the handler.
  drag_handler_ = g_signal_connect(window_, "drag-data-get", G_CALLBACK(on_drag_data_get), this);
}

DesktopServices::~DesktopServices() { g_signal_handler_disconnect(window_, drag_handler_); }

void DesktopServices::handle(const std::string& name, const json& args, const CommandReply& reply) {
  if (name == SERVICE_LOAD_SETTINGS) {
    auto loaded = load_user_settings(settings_file());
    if (!loaded) return reply({false, loaded.error()});
    return reply({true, loaded->has_value() ? (*loaded)->dump() : "null"});
  }
  if (name == SERVICE_SAVE_SETTINGS) {
    const auto settings = args.find("settings");
    if (settings == args.end()) return reply({false, "no settings to save"});
    auto saved = save_user_settings(settings_file(), *settings);
    return reply(saved ? done() : CommandOutcome{false, saved.error()});
  }
  if (name == SERVICE_SET_TITLE) {
    const std::string title = text_arg(args, "title");
    if (!title.empty()) gtk_window_set_title(window_, title.c_str());
    return reply(done());
  }
  if (name == SERVICE_QUIT) {
    // The page is answered before the window is closed.
    reply(done());
    gtk_window_close(window_);
    return;
  }
  const std::string path = text_arg(args, "path");
  if (name == SERVICE_OPEN_PATH || name == SERVICE_SHOW_IN_FOLDER) {
    if (path.empty()) return reply({false, "no path given"});
    const bool folder = name == SERVICE_OPEN_PATH;
    gchar* parent = g_path_get_dirname(path.c_str());
    hand_on({.method = folder ? "ShowFolders" : "ShowItems",
             .target_uri = file_uri(path),
             .folder_uri = file_uri(folder ? path : parent)});
    g_free(parent);
    return reply(done());
  }
  if (name == SERVICE_NOTIFY) {
    GApplication* application = g_application_get_default();
    if (application != nullptr) {
      GNotification* notification = g_notification_new(text_arg(args, "title").c_str());
      g_notification_set_body(notification, text_arg(args, "body").c_str());
      // A fixed id means a newer notification replaces the previous one. Without a default
      // application nothing is shown, yet the page still gets success.
      g_application_send_notification(application, "batch-finished", notification);
      g_object_unref(notification);
    }
    return reply(done());
  }
  if (name == SERVICE_START_DRAG) {
    if (path.empty()) return reply({false, "no path given"});
    start_drag(path);
    return reply(done());
  }
  reply({false, "shell service `" + name + "` is not available"});
}

// The page asks while its mouse button is held on a result; the toolkit then carries the drag on,
// offering the file as a uri-list as file managers and chat programs expect.
void DesktopServices::start_drag(const std::string& path) {
  dragged_uri_ = file_uri(path);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  GdkEvent* event = gtk_get_current_event();
  // Drags with button 1 and the copy action. The -1 coordinates take the position from the current
  // event, which may be null.
  gtk_drag_begin_with_coordinates(GTK_WIDGET(window_), targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event != nullptr) gdk_event_free(event);
  gtk_target_list_unref(targets);
}

void DesktopServices::on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint,
                                       guint, gpointer raw) {
  auto* self = static_cast<DesktopServices*>(raw);
  // Before any drag was started there is no URI, so no data is offered.
  if (self->dragged_uri_.empty()) return;
  gchar* uris[] = {self->dragged_uri_.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

}  // namespace pictaro::shell::gtk
