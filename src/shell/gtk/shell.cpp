#include "shell/gtk/shell.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app/startup.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/test_automation.h"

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

namespace {

// What the event loop needs to open the window once it is running.
struct Launch {
  const AppContext* app;
  bool dialogs;
  CommandHandler commands;
  SetupStep setup;
  bool automation;
};

// Runs on the loop's first turn: the window "main" is created, starts loading the page, and
// then the setup step runs, as it would in any shell whose loop reports itself ready.
gboolean launch(gpointer raw) {
  std::unique_ptr<Launch> plan(static_cast<Launch*>(raw));
  auto window = MainWindow::create(*plan->app, plan->dialogs, std::move(plan->commands), plan->automation);
  if (!window) die(StartupFailure::setup, window.error());
  // The window lives as long as the process: nothing destroys it but the user closing it.
  MainWindow& main = *window->release();
  if (plan->automation) allow_test_automation(main.web_view());
  g_signal_connect(main.window(), "destroy", G_CALLBACK(end_process), nullptr);
  main.open();
  RunningShell shell(main, plan->app->window.label);
  if (plan->setup) {
    if (auto done = plan->setup(shell); !done) die(StartupFailure::setup, done.error());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void ShellBuilder::run(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    die(StartupFailure::shell_build, "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  if (!commands_) die(StartupFailure::shell_build, "no command handler was registered");
  // The context lives for the rest of the process: the page scheme and the window read it.
  const auto* app = new AppContext(std::move(context));
  register_page_scheme(*app);
  g_idle_add(launch, new Launch{app, dialogs_, commands_, setup_, test_automation_requested()});
  gtk_main();
  end_process(nullptr, nullptr);
  std::abort();  // not reached
}

}  // namespace pictaro::shell::gtk
