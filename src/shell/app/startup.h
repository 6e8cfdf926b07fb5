#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app/app_context.h"

namespace pictaro::shell {

// The application context is one large record built in a single routine; it gets a thread with
// a generous stack rather than the main thread's. Linux main threads have 8 MiB already; the
// thread stays for Windows, whose main thread has 1 MiB.
inline constexpr std::size_t CONTEXT_STACK_BYTES = std::size_t{8} << 20;
// Linux limits thread names to 15 characters.
inline constexpr std::string_view CONTEXT_THREAD_NAME = "ctx-generation";

inline constexpr int FATAL_EXIT_STATUS = 1;

// The four ways start-up can fail. None is retried: there is no window to show them in.
enum class StartupFailure {
  thread_creation,   // the context thread could not be created
  context_creation,  // building the context failed inside the context thread
  shell_build,       // the window system could not build the application
  setup,             // the window, its web view or the setup step failed
};

// The line written to the standard error stream for a failure.
std::string fatal_message(StartupFailure failure, std::string_view detail);

// Writes the failure's line to the standard error stream and ends the process.
[[noreturn]] void die(StartupFailure failure, std::string_view detail);

// Runs `work` on a new thread with the given stack size and name and waits for it. Fails only
// when the thread cannot be created.
Status run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work);

// Builds the context on the context thread; any failure ends the process (see StartupFailure).
AppContext build_context_or_die(std::span<const EmbeddedAsset> page,
                                std::span<const EmbeddedAsset> icons);

}  // namespace pictaro::shell
