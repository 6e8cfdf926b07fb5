#pragma once

// The Linux desktop shell: GTK 3 and WebKitGTK. It turns an application context into the one
// window with the embedded page, carries page calls to the registered command handler and runs
// the event loop.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "common/result.h"
#include "shell/app/app_context.h"
#include "shell/app/page_router.h"

namespace pictaro::shell::gtk {

// The running application as the setup step sees it.
class Shell {
 public:
  virtual ~Shell() = default;
  // The web-view window with this label, or nullptr.
  virtual GtkWindow* window(std::string_view label) = 0;
};

using SetupStep = std::function<Status(Shell&)>;

class ShellBuilder {
 public:
  // Lets the page open the native file and folder dialog.
  ShellBuilder& dialog_service();
  // Called on the event loop; its reply may come from any thread, the shell hands the answer
  // over to the event loop itself.
  ShellBuilder& command_handler(CommandHandler handler);
  // Runs once, when the event loop is ready and the window has been created.
  ShellBuilder& setup(SetupStep step);

  // Builds the application from the context and runs it with the process's arguments: files to
  // open, or --version. The first instance runs the event loop until the window closes and then
  // ends the process at once, whatever jobs are still running; a later one hands its files to
  // the running window and ends. Start-up failures end the process with their fatal message.
  [[noreturn]] void run(AppContext context, int argc, char** argv);

 private:
  bool dialogs_ = false;
  CommandHandler commands_;
  SetupStep setup_;
};

}  // namespace pictaro::shell::gtk
