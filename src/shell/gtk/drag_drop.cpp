#include "shell/gtk/drag_drop.h"

#include "shell/app/bridge_script.h"

namespace pictaro::shell::gtk {
namespace {

bool offers_files(GdkDragContext* drag, GdkAtom uri_list) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

void send_drag_event(WebKitWebView* view, DragKind kind, const std::vector<std::string>& paths) {
  const std::string script = drag_event_script(drag_event_json(kind, paths));
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

DragDrop::DragDrop(WebKitWebView* view)
    : view_(view), uri_list_(gdk_atom_intern_static_string("text/uri-list")) {
  // Connected before the engine's own class handlers run, so a handled file drag never reaches
  // the engine (which would otherwise navigate to the dropped file).
  GtkWidget* widget = GTK_WIDGET(view_);
  handlers_[0] = g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), this);
  handlers_[1] = g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), this);
  handlers_[2] = g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), this);
  handlers_[3] = g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), this);
}

DragDrop::~DragDrop() {
  for (gulong id : handlers_) g_signal_handler_disconnect(view_, id);
  if (pending_leave_ != 0) g_source_remove(pending_leave_);
}

gboolean DragDrop::on_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                             gpointer raw) {
  auto* self = static_cast<DragDrop*>(raw);
  if (!offers_files(drag, self->uri_list_)) return FALSE;
  if (gtk_drag_get_source_widget(drag) != nullptr) {
    // A result dragged out of this window: it is already in the list, so nothing is dropped here.
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  if (self->pending_leave_ != 0) {
    // Left and came back within one turn of the loop: still the same drag.
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  if (!self->inside_) {
    self->inside_ = true;
    send_drag_event(self->view_, DragKind::enter);
  }
  send_drag_event(self->view_, DragKind::over);
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

void DragDrop::on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer raw) {
  auto* self = static_cast<DragDrop*>(raw);
  if (!self->inside_) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also emits drag-leave right before drag-drop; the page must not see a leave then, so the
  // event waits for the loop's next turn and a drop cancels it.
  if (self->pending_leave_ == 0) self->pending_leave_ = g_idle_add(deliver_leave, self);
}

gboolean DragDrop::deliver_leave(gpointer raw) {
  auto* self = static_cast<DragDrop*>(raw);
  self->pending_leave_ = 0;
  self->inside_ = false;
  send_drag_event(self->view_, DragKind::leave);
  return G_SOURCE_REMOVE;
}

gboolean DragDrop::on_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time,
                           gpointer raw) {
  auto* self = static_cast<DragDrop*>(raw);
  if (gtk_drag_get_source_widget(drag) != nullptr && offers_files(drag, self->uri_list_)) {
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
  }
  if (!self->inside_ || !offers_files(drag, self->uri_list_)) return FALSE;
  if (self->pending_leave_ != 0) {
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  self->inside_ = false;
  self->dropping_ = true;
  gtk_drag_get_data(widget, drag, self->uri_list_, time);
  return TRUE;
}

void DragDrop::on_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                       guint, guint time, gpointer raw) {
  auto* self = static_cast<DragDrop*>(raw);
  if (!self->dropping_) return;
  self->dropping_ = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data); uris != nullptr) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // Only local files have a path; anything else (web links) is not a file to add.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr); path != nullptr) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  send_drag_event(self->view_, DragKind::drop, paths);
  gtk_drag_finish(drag, TRUE, FALSE, time);
}

}  // namespace pictaro::shell::gtk
