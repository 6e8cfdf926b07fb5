#include "shell/gtk/shell.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/app/startup.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/test_automation.h"

namespace pictaro::shell::gtk {
namespace {

class RunningShell final : public Shell {
 public:
  explicit RunningShell(MainWindow& main, std::string_view label) : main_(main), label_(label) {}
  GtkWindow* window(std::string_view label) override {
    return label == label_ ? main_.window() : nullptr;
  }

 private:
  MainWindow& main_;
  std::string_view label_;
};

// Closing the window ends the process on the spot: a conversion under way is abandoned, and no
// job thread may hold the process open.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void on_window_destroyed(GtkWidget*, gpointer) { end_process(EXIT_SUCCESS); }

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

// The application as its signal handlers see it; lives as long as the process.
struct Application {
  const AppContext* app;
  bool dialogs;
  CommandHandler commands;
  SetupStep setup;
  bool automation;
  MainWindow* main = nullptr;  // made on the first activation, never destroyed but by closing
};

// Runs in every instance, before it looks for a running one: --version needs no display, and
// anything else does, also to hand files over (the files are for a window on this display).
gint on_local_options(GApplication*, GVariantDict* options, gpointer raw) {
  const auto* state = static_cast<const Application*>(raw);
  if (g_variant_dict_contains(options, "version")) {
    std::printf("%.*s %.*s\n", static_cast<int>(state->app->app.package_name.size()),
                state->app->app.package_name.data(),
                static_cast<int>(state->app->app.version.size()), state->app->app.version.data());
    return EXIT_SUCCESS;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    die(StartupFailure::shell_build, "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  return -1;  // carry on: register, then activate or open
}

// The first instance only: the page scheme exists before any web view.
void on_startup(GApplication*, gpointer raw) {
  register_page_scheme(*static_cast<const Application*>(raw)->app);
}

// The window "main", made once, when the running application is first asked to show something:
// it starts loading the page, and then the setup step runs.
MainWindow& main_window(GApplication* application, Application& state) {
  if (state.main != nullptr) return *state.main;
  auto window =
      MainWindow::create(*state.app, state.dialogs, std::move(state.commands), state.automation);
  if (!window) die(StartupFailure::setup, window.error());
  state.main = window->release();
  MainWindow& main = *state.main;
  if (state.automation) allow_test_automation(main.web_view());
  gtk_application_add_window(GTK_APPLICATION(application), main.window());
  g_signal_connect(main.window(), "destroy", G_CALLBACK(on_window_destroyed), nullptr);
  main.open();
  RunningShell shell(main, state.app->window.label);
  if (state.setup) {
    if (auto done = state.setup(shell); !done) die(StartupFailure::setup, done.error());
  }
  return main;
}

void on_activate(GApplication* application, gpointer raw) {
  auto& state = *static_cast<Application*>(raw);
  const bool first = state.main == nullptr;
  MainWindow& main = main_window(application, state);
  if (!first) main.present();
}

// Files on the command line of this instance or of a later one. Only local files have a path;
// anything else (a web address) is not a file the page could add.
void on_open(GApplication* application, GFile** files, gint count, const gchar*, gpointer raw) {
  auto& state = *static_cast<Application*>(raw);
  const bool first = state.main == nullptr;
  MainWindow& main = main_window(application, state);
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    if (gchar* path = g_file_get_path(files[i]); path != nullptr) {
      paths.emplace_back(path);
      g_free(path);
    } else {
      gchar* uri = g_file_get_uri(files[i]);
      std::fprintf(stderr, "pictaro-pro: %s is not a local file; left out\n", uri);
      g_free(uri);
    }
  }
  main.add_files(std::move(paths));
  if (!first) main.present();
}

}  // namespace

void ShellBuilder::run(AppContext context, int argc, char** argv) {
  if (!commands_) die(StartupFailure::shell_build, "no command handler was registered");
  // The context lives for the rest of the process: the page scheme and the window read it.
  const auto* app = new AppContext(std::move(context));
  auto* state = new Application{app, dialogs_, commands_, setup_, test_automation_requested()};

  // One window per session: a second start hands its files to the running instance over D-Bus.
  // Without a session bus every start is on its own, which is still a working application.
  GtkApplication* application =
      gtk_application_new(std::string(app->app.identifier).c_str(), G_APPLICATION_HANDLES_OPEN);
  if (application == nullptr) die(StartupFailure::shell_build, "cannot create the application");
  GApplication* base = G_APPLICATION(application);
  g_application_add_main_option(base, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print the version and exit", nullptr);
  g_application_set_option_context_parameter_string(base, "[FILE…]");
  g_application_set_option_context_summary(
      base,
      "Opens the Pictaro Pro window with the FILEs in its list. When a window is open already,\n"
      "the FILEs are added to it instead.");
  g_signal_connect(base, "handle-local-options", G_CALLBACK(on_local_options), state);
  g_signal_connect(base, "startup", G_CALLBACK(on_startup), state);
  g_signal_connect(base, "activate", G_CALLBACK(on_activate), state);
  g_signal_connect(base, "open", G_CALLBACK(on_open), state);
  // Returns when this instance has handed its request over, printed the version, or refused
  // its arguments; the window's instance ends in on_window_destroyed instead.
  const int status = g_application_run(base, argc, argv);
  end_process(status);
}

}  // namespace pictaro::shell::gtk
