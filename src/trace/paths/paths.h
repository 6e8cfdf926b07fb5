#pragma once

// The outline types that travel from the walker to the SVG writer.

#include <cstdint>
#include <vector>

#include "trace/pixels/point.h"

namespace pictaro {
class JobControl;
}

namespace pictaro::trace {

struct EdgeEvidence;

// A closed chain of cubic segments: start point, then (control, control, end) per segment.
using BezierSpline = std::vector<PlanePoint>;

// The splines of one shape: outer boundaries first, then their holes.
using CompoundOutline = std::vector<BezierSpline>;

struct OutlineSettings {
  double corner_angle = 0.0;    // radians
  double segment_length = 4.0;  // pixels
  std::uint64_t max_iterations = 10;
  double splice_angle = 0.0;  // radians
  // The picture's rectangle in the coordinates of the mask being outlined; empty when unknown.
  // An outline through one of its corners is always cut there, so that the corner stays sharp
  // whatever the corner and splice angles say: smoothed away, it would leave a corner of the
  // picture uncovered, and the page would show through.
  PixelRect frame;
  // Curves through the middles of the boundary's pixel edges (edge_fit.h) in place of
  // staircase removal, smoothing and spline fitting; the other fields then play no part.
  bool edge_fit = false;
  // With edge_fit: the picture's own word on where edges lie (edge_evidence.h), if any, and
  // where the mask being outlined sits in it.
  const EdgeEvidence* evidence = nullptr;
  GridPoint to_picture;
  // Checked between the pieces, holes and steps of one shape: a single shape of a large noisy
  // picture can hold a hundred thousand holes.
  const JobControl* control = nullptr;
};

// The settings for a mask that lies at origin in the coordinates the given settings are in.
OutlineSettings settings_at(const OutlineSettings& settings, GridPoint origin);

}  // namespace pictaro::trace
