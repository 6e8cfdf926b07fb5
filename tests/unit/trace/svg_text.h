#pragma once

// The opening every traced document has, for tests that compare whole documents: the exact form
// keeps its long-standing generator line, the compact form names this application.

#include <string>

#include "common/version.h"

namespace pictaro::trace::testing {

inline std::string svg_head_of(const std::string& generator, int width, int height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Generator: " + generator +
         " -->\n<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
}

inline std::string svg_head(int width, int height) {
  return svg_head_of("prismkit Linewise 0.6.5", width, height);
}

inline std::string compact_svg_head(int width, int height) {
  return svg_head_of("Pictaro Pro " + std::string(pictaro::VERSION), width, height);
}

}  // namespace pictaro::trace::testing
