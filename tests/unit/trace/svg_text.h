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

// One shape of an exact document: its outline, fill and offset.
inline std::string exact_path(const std::string& outline, const std::string& fill, int x, int y) {
  return "<path d=\"" + outline + "\" fill=\"" + fill + "\" transform=\"translate(" +
         std::to_string(x) + "," + std::to_string(y) + ")\"/>\n";
}

// The outlines small squares of pixels come to, worked out by hand: from the top-left corner,
// clockwise, each side a straight cubic with its controls at 0.33 and 0.66 of the way along.
inline const std::string SQUARE_OF_2 =
    "M0 0 C0.66 0 1.32 0 2 0 C2 0.66 2 1.32 2 2 C1.34 2 0.68 2 0 2 C0 1.34 0 0.68 0 0 Z ";
inline const std::string SQUARE_OF_3 =
    "M0 0 C0.99 0 1.98 0 3 0 C3 0.99 3 1.98 3 3 C2.01 3 1.02 3 0 3 C0 2.01 0 1.02 0 0 Z ";

}  // namespace pictaro::trace::testing
