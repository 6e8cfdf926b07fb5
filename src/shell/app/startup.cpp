/*
 * Builds the application context on a thread of its own and ends the process on any start-up
 * failure. run_on_thread starts a pthread with the requested stack size and name, then joins it
 * before returning. That wait lets build_context_or_die keep the result in a local that the thread
 * fills by reference. Every failure goes through die, which prints one line from fatal_message and
 * exits at once.
 */
#include "shell/app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/text.h"

namespace pictaro::shell {
namespace {

struct ThreadWork {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* raw) {
  // Takes ownership of the record handed over by run_on_thread, so it is freed when the work
  // returns.
  std::unique_ptr<ThreadWork> job(static_cast<ThreadWork*>(raw));
  pthread_setname_np(pthread_self(), job->name.c_str());
  job->work();
  return nullptr;
}

}  // namespace

std::string fatal_message(StartupFailure failure, std::string_view detail) {
  switch (failure) {
    case StartupFailure::thread_creation:
      return "unable to create thread with 8MiB stack";
    case StartupFailure::context_creation:
      return "the generated application context failed during creation: " + std::string(detail);
    case StartupFailure::shell_build:
      return "failed to start Pictaro Pro: " + std::string(detail);
    case StartupFailure::setup:
      return "Failed to setup app: " + std::string(detail);
  }
  // Only reached for a value outside the enumeration.
  return std::string(detail);
}

void die(StartupFailure failure, std::string_view detail) {
  const std::string line = fatal_message(failure, detail) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // _Exit runs no exit handlers and does not flush streams, so every stream is flushed here first.
  std::fflush(nullptr);
  std::_Exit(FATAL_EXIT_STATUS);
}

Status run_on_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return fail(os_message(error));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  auto job =
      std::make_unique<ThreadWork>(ThreadWork{std::string(name.substr(0, 15)), std::move(work)});
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, thread_main, job.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_message(error));
  // Only after creation succeeded; on any earlier failure job still owns the record and frees it
  // on return.
  static_cast<void>(job.release());  // the thread owns it now
  pthread_join(thread, nullptr);
  return {};
}

AppContext build_context_or_die(std::span<const EmbeddedAsset> page,
                                std::span<const EmbeddedAsset> icons) {
  std::optional<Result<AppContext>> built;
  auto started = run_on_thread(CONTEXT_THREAD_NAME, CONTEXT_STACK_BYTES,
                               [&] { built.emplace(build_app_context(page, icons)); });
  if (!started) die(StartupFailure::thread_creation, started.error());
  // built is empty only if the work did not store a result.
  if (!built || !*built)
    die(StartupFailure::context_creation, built ? built->error() : "no result");
  return std::move(**built);
}

}  // namespace pictaro::shell
