#pragma once

#include <cstddef>

namespace pictaro::cli {

bool stderr_is_terminal();

// A one-line progress bar on standard error, drawn only when standard error is a terminal so
// that logs and pipes receive nothing but the result lines.
class Progress {
 public:
  Progress(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}

  // Draws the bar for `done` finished files, replacing the previous one.
  void show(std::size_t done);
  // Removes the bar so that a result line can be printed in its place.
  void clear();

 private:
  std::size_t total_;
  bool enabled_;
  bool visible_ = false;
};

}  // namespace pictaro::cli
