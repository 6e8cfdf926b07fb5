#include "shell/gtk/run_app.h"

#include <memory>

#include "commands/dispatch.h"
#include "shell/app/embedded.h"
#include "shell/app/settings.h"
#include "shell/app/startup.h"
#include "shell/gtk/shell.h"

namespace pictaro::shell {

void run_app(int argc, char** argv) {
  // Never destroyed: its destructor waits for jobs under way, and closing the window must not.
  auto* dispatcher = new commands::CommandDispatcher();

  // 1. The builder, with the dialog service, the command handler and the setup step.
  gtk::ShellBuilder builder;
  builder.dialog_service()
      .command_handler([dispatcher](std::string name, nlohmann::json args, CommandReply reply) {
        dispatcher->dispatch(
            std::move(name), std::move(args), [reply = std::move(reply)](commands::Reply outcome) {
              reply({outcome.kind == commands::ReplyKind::success, std::move(outcome.body)});
            });
      })
      .setup([](gtk::Shell& shell) -> Status {
        const WindowSettings settings = main_window_settings();
        GtkWindow* main = shell.window(settings.label);
        if (main != nullptr) gtk_window_set_title(main, std::string(settings.title).c_str());
        return {};
      });

  // 2. The application context, built on its own thread with a large stack.
  AppContext context = build_context_or_die(embedded_page_assets(), embedded_icon_assets());

  // 3. The application and its event loop, on this thread.
  builder.run(std::move(context), argc, argv);
}

}  // namespace pictaro::shell
