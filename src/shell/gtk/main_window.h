#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/app/app_context.h"
#include "shell/gtk/desktop_services.h"
#include "shell/gtk/drag_drop.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/shell.h"

namespace pictaro::shell::gtk {

// The window "main": a GtkWindow holding the web view that shows the embedded page.
class MainWindow {
 public:
  // The context must outlive the window.
  // `automation`: the web view is created open to a WebDriver session (the GUI test only).
  static Result<std::unique_ptr<MainWindow>> create(const AppContext& context, bool dialogs,
                                                    CommandHandler commands,
                                                    bool automation = false);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Starts loading the page and shows the window.
  void open();
  // Brings the window to the front, as when the application is started again.
  void present();
  // Hands files to the page as if they had been dropped on the window. Files given before the
  // page has loaded wait for it.
  void add_files(std::vector<std::string> paths);

 private:
  explicit MainWindow(const AppContext& context);
  Status build(bool dialogs, CommandHandler commands, bool automation);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  const AppContext& context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<DesktopServices> services_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<DragDrop> drag_drop_;
  bool page_loaded_ = false;
  std::vector<std::string> waiting_files_;
  gulong load_handler_ = 0;
};

// Serves the embedded page under the page scheme; call once, before any web view exists.
void register_page_scheme(const AppContext& context);

}  // namespace pictaro::shell::gtk
