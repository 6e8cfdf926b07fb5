#pragma once

// The pictaro command-line tool: the back end without a window, for scripts, servers and tests.

#include <ostream>
#include <string>
#include <vector>

#include "convert/options.h"

namespace pictaro::cli {

// Exit codes shared by every subcommand.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Stopped by Ctrl-C (SIGINT) or SIGTERM: 128 + SIGINT, as shells report an interrupted command.
constexpr int EXIT_INTERRUPTED = 130;

// Parses the command line and runs the chosen subcommand; returns the process's exit code.
int run(int argc, char** argv);

// `pictaro inspect FILE`: the inspect_image record on standard output, or the message on
// standard error.
int inspect(const std::string& file);

// `pictaro call COMMAND JSON`: one command through the same dispatch the desktop bridge uses.
int call(const std::string& command, const std::string& json_args);

struct BatchInput {
  std::string path;
  std::string relative_dir;  // the output's sub-folder, for pictures found in a folder tree
};

// The files named on the command line, with every folder among them replaced by the pictures
// inside it (and, when recursive, inside its sub-folders, each with its sub-folder). A line per
// folder on `notes` says what it added and skipped.
std::vector<BatchInput> expand_inputs(const std::vector<std::string>& named, bool recursive,
                                      std::ostream& notes);

struct BatchRequest {
  std::vector<BatchInput> inputs;
  std::string output_dir;
  convert::ConvertSettings options;
  unsigned jobs = 0;  // 0: one per processor
  bool json_lines = false;
};

// `pictaro convert`: every input with the same options, `jobs` of them at a time (by default one
// per processor), as many as fit in half the machine's memory by their headers' pixel counts;
// one line per input on standard output, in the order given. Ctrl-C or SIGTERM stops the files
// under way (each ends "Stopped.", nothing partial is left), starts no more, and exits with
// EXIT_INTERRUPTED.
int convert_batch(const BatchRequest& request);

}  // namespace pictaro::cli
