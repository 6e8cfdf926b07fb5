#pragma once

// The outline types that travel from the walker to the SVG writer.

#include <cstdint>
#include <vector>

#include "trace/pixels/point.h"

namespace pictaro::trace {

// A closed chain of cubic segments: start point, then (control, control, end) per segment.
using BezierSpline = std::vector<PlanePoint>;

// The splines of one shape: outer boundaries first, then their holes.
using CompoundOutline = std::vector<BezierSpline>;

struct OutlineSettings {
  double corner_angle = 0.0;    // radians
  double segment_length = 4.0;  // pixels
  std::uint64_t max_iterations = 10;
  double splice_angle = 0.0;  // radians
  // Curves through the middles of the boundary's pixel edges (edge_fit.h) in place of
  // staircase removal, smoothing and spline fitting; the other fields then play no part.
  bool edge_fit = false;
};

}  // namespace pictaro::trace
