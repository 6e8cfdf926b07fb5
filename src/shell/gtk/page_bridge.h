#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/app/app_context.h"
#include "shell/app/bridge_message.h"
#include "shell/gtk/shell.h"

namespace pictaro::shell::gtk {

// Receives the page's calls through the web view's script message handler, checks them against
// the window's permissions and answers each one exactly once with an envelope the injected
// script unwraps into a resolved or rejected promise.
class PageBridge {
 public:
  PageBridge(const AppContext& context, GtkWindow* window, WebKitWebView* view, bool dialogs,
             CommandHandler commands);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const std::string& text, JSCContext* js, WebKitScriptMessageReply* reply);
  void open_dialog(const OpenDialogOptions& options, JSCContext* js, WebKitScriptMessageReply* reply);

  const AppContext& context_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool dialogs_;
  CommandHandler commands_;
  gulong handler_id_ = 0;
};

}  // namespace pictaro::shell::gtk
