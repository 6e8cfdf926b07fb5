#include "shell/gtk/shell.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app/startup.h"
#include "shell/gtk/main_window.h"

namespace pictaro::shell::gtk {
namespace {

class RunningShell final : public Shell {
 public:
  explicit RunningShell(MainWindow& main, std::string_view label) : main_(main), label_(label) {}
  GtkWindow* window(std::string_view label) override { return label == label_ ? main_.window() : nullptr; }

 private:
  MainWindow& main_;
  std::string_view label_;
};

// Closing the window ends the process on the spot: a conversion under way is abandoned, and no
// job thread may hold the process open.
void end_process(GtkWidget*, gpointer) {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

ShellBuilder& ShellBuilder::dialog_service() {
  dialogs_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::command_handler(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

void ShellBuilder::run(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    die(StartupFailure::shell_build, "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  if (!commands_) die(StartupFailure::shell_build, "no command handler was registered");
  // The context lives for the rest of the process: the page scheme and the window read it.
  const auto* app = new AppContext(std::move(context));
  register_page_scheme(*app);

  auto window = MainWindow::create(*app, dialogs_, commands_);
  if (!window) die(StartupFailure::setup, window.error());
  MainWindow& main = **window;
  g_signal_connect(main.window(), "destroy", G_CALLBACK(end_process), nullptr);
  main.open();
  RunningShell shell(main, app->window.label);
  if (setup_) {
    if (auto done = setup_(shell); !done) die(StartupFailure::setup, done.error());
  }
  gtk_main();
  end_process(nullptr, nullptr);
  std::abort();  // not reached
}

}  // namespace pictaro::shell::gtk
