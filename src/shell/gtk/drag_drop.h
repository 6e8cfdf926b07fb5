#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/app/bridge_message.h"

namespace pictaro::shell::gtk {

// Hands one drag-and-drop event to the page's subscribers. Files given to the application by
// name (on its command line, or by a second start) arrive this way too, as a drop.
void send_drag_event(WebKitWebView* view, DragKind kind,
                     const std::vector<std::string>& paths = {});

// Takes file drags on the web view away from the engine and hands them to the page as enter,
// over, drop (with the paths) and leave events. Drags of anything but files (text, links inside
// the page) still go to the engine.
class DragDrop {
 public:
  explicit DragDrop(WebKitWebView* view);
  ~DragDrop();
  DragDrop(const DragDrop&) = delete;
  DragDrop& operator=(const DragDrop&) = delete;

 private:
  static gboolean on_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                            gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* drag, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                          gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* drag, gint x, gint y,
                      GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean deliver_leave(gpointer self);

  WebKitWebView* view_;
  GdkAtom uri_list_;
  bool inside_ = false;    // a file drag is over the view
  bool dropping_ = false;  // waiting for the dropped file list
  guint pending_leave_ = 0;
  gulong handlers_[4] = {};
};

}  // namespace pictaro::shell::gtk
