#pragma once

#include <cstddef>
#include <string>

namespace pictaro::cli {

bool stderr_is_terminal();

// A one-line progress bar on standard error, drawn only when standard error is a terminal so
// that logs and pipes receive nothing but the result lines.
class Progress {
 public:
  Progress(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}

  // Draws the bar for `done` finished files, replacing the previous one; `detail` follows it
  // (the stage of a long file, "fitting 45%").
  void show(std::size_t done, const std::string& detail = {});
  // Removes the bar so that a result line can be printed in its place.
  void clear();

 private:
  std::size_t total_;
  bool enabled_;
  bool visible_ = false;
  bool detailed_ = false;  // the line drawn last had a detail that a shorter one must erase
};

}  // namespace pictaro::cli
