#pragma once

namespace pictaro::shell {

// Starts the desktop application and returns only by ending the process: when the window closes,
// or with a fatal message when start-up fails.
[[noreturn]] void run_app();

}  // namespace pictaro::shell
