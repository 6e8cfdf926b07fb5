#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/app/app_context.h"
#include "shell/app/page_router.h"

namespace pictaro::shell::gtk {

// Receives the page's calls through the web view's script message handler and hands them to the
// page router, which checks them and answers each one exactly once with an envelope the injected
// script unwraps into a resolved or rejected promise. The native open dialog lives here.
class PageBridge {
 public:
  PageBridge(const AppContext& context, GtkWindow* window, WebKitWebView* view, bool dialogs,
             CommandHandler commands, ServiceHandler services);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(std::string_view text, JSCContext* js, WebKitScriptMessageReply* reply);
  // The native open dialog, or none when the application registered no dialog service.
  DialogHandler native_dialogs(bool offered);
  void open_dialog(const OpenDialogOptions& options, DialogReply reply);

  const AppContext& context_;
  GtkWindow* window_;
  WebKitWebView* view_;
  PageRouter router_;
  gulong handler_id_ = 0;
};

}  // namespace pictaro::shell::gtk
