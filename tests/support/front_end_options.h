#pragma once

// The settings a front end sends when the user has changed nothing but the output format, for
// the tests and benchmarks that convert as a user would. Needs pictaro_convert's headers.

#include <string>

#include "convert/options.h"

namespace pictaro::test_support {

inline convert::ConvertOptions front_end_options(const std::string& format) {
  convert::ConvertOptions options;
  options.format = format;
  options.preset = "poster";
  options.color_mode = "color";
  options.speckle = 4;
  options.color_precision = 6;
  options.max_dimension = 0;
  options.jpeg_quality = 90;
  return options;
}

}  // namespace pictaro::test_support
