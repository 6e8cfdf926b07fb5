/*
 * Draws a one-line bar on standard error and redraws it in place with a carriage return. show
 * redraws the line and marks it visible, and clear erases it so a result line can take its place.
 * Both do nothing when nothing is drawn, when the bar is disabled or when there are no files.
 */
#include "cli/progress.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pictaro::cli {
namespace {
constexpr std::size_t BAR_WIDTH = 30;
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

void Progress::show(std::size_t done, const std::string& detail) {
  if (!enabled_ || total_ == 0) return;
  // For 5 of 12 files done: 5*30/12 = 12 '#' followed by 18 '-'.
  const std::size_t filled = done * BAR_WIDTH / total_;
  std::string bar = "\r[";
  bar.append(filled, '#');
  bar.append(BAR_WIDTH - filled, '-');
  bar += "] " + std::to_string(done) + "/" + std::to_string(total_);
  if (!detail.empty()) {
    bar.push_back(' ');
    bar.append(detail);
  }
  // The line is erased to its end whenever this line or the last one carried a detail, so no tail
  // of a longer detail is left behind.
  if (!detail.empty() || detailed_) bar += "\033[K";
  detailed_ = !detail.empty();
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
  visible_ = true;
}

void Progress::clear() {
  // With nothing drawn there is nothing to erase, so no escape codes reach a pipe or log.
  if (!visible_) return;
  // Carriage return and erase-to-end-of-line: the terminal is left as it was before the bar.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

}  // namespace pictaro::cli
