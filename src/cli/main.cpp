#include "cli/cli.h"

int main(int argc, char** argv) { return pictaro::cli::run(argc, argv); }
