#pragma once

// The window's own services for the page (BridgeKind::shell): handing results on to the desktop
// (file manager, drag out, notifications), the settings kept between runs, the window title and
// quitting. Everything runs on the event loop; replies are given at once or from a D-Bus answer.

#include <gtk/gtk.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app/page_router.h"

namespace pictaro::shell::gtk {

class DesktopServices {
 public:
  explicit DesktopServices(GtkWindow* window);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  void handle(const std::string& name, const nlohmann::json& args, const CommandReply& reply);

 private:
  void start_drag(const std::string& path);
  static void on_drag_data_get(GtkWidget* widget, GdkDragContext* drag, GtkSelectionData* data,
                               guint info, guint time, gpointer self);

  GtkWindow* window_;
  std::string dragged_uri_;  // the file a drag out of the window carries
  gulong drag_handler_ = 0;
};

}  // namespace pictaro::shell::gtk
