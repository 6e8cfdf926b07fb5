/*
 * Calls reuse_freed_memory first, then hands the command line to run_app.
 */
#include "common/allocator.h"
#include "shell/gtk/run_app.h"

int main(int argc, char** argv) {
  pictaro::reuse_freed_memory();
  pictaro::shell::run_app(argc, argv);
}
