#pragma once

// The opening every traced document has, for tests that compare whole documents.

#include <string>

namespace pictaro::trace::testing {

inline std::string svg_head(int width, int height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Generator: prismkit Linewise 0.6.5 -->\n"
         "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
}

}  // namespace pictaro::trace::testing
