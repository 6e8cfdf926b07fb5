#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/cli.h"
#include "common/allocator.h"
#include "common/stoppable_work.h"

namespace {

// After Ctrl-C a stopped file's decoder or encoder may still be winding down on a thread of its
// own (it gives up at its next check, which for some is seconds away). This long is it waited
// for; a stop still ends the program within a second.
constexpr std::chrono::milliseconds WORK_WIND_DOWN{300};

}  // namespace

int main(int argc, char** argv) {
  pictaro::reuse_freed_memory();
  const int code = pictaro::cli::run(argc, argv);
  if (!pictaro::wait_for_stoppable_work(WORK_WIND_DOWN)) {
    // A normal exit would run the static destructors under the running work, tearing down
    // library state it may still use. Everything of ours is written and named or withdrawn by
    // now, so the process ends without them, its output flushed first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(code);
  }
  return code;
}
