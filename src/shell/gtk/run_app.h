#pragma once

namespace pictaro::shell {

// Starts the desktop application with the process's arguments (files to open, or --version) and
// returns only by ending the process: when the window closes, when the files have been handed to
// the window already open, or with a fatal message when start-up fails.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace pictaro::shell
