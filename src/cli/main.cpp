#include "cli/cli.h"
#include "common/allocator.h"

int main(int argc, char** argv) {
  pictaro::reuse_freed_memory();
  return pictaro::cli::run(argc, argv);
}
