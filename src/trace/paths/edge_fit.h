#pragma once

// Curves through the middle of the pixel edges: where a shape comes from a picture reduced to a
// few colours, its anti-aliased rim pixels went to whichever side they were closer to, so the
// true edge runs through the middles of the boundary's unit steps, not along its staircase;
// where the picture's own colours say more (edge_evidence.h), each middle moves to the edge.
// Corners stay sharp where two straight runs of at least two steps meet, and where two slanted
// straight stretches meet at a clear angle (at the point where they cross); the rest is fitted
// with as few cubics as keep within the tolerance of those middles.

#include <functional>

#include "trace/paths/paths.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// Pixels: how far the curves may stray from the edge middles.
constexpr double EDGE_FIT_TOLERANCE = 0.8;

// What the picture says of one unit step of the boundary (see edge_evidence.h): where its edge
// really lies, as a move of the step's middle, and how far the curves may stray from it.
struct StepEdge {
  PlanePoint shift;
  double tolerance = EDGE_FIT_TOLERANCE;
};

// A closed spline of 1 + 3n points for a closed boundary walk (corners in pixel-corner
// coordinates, last point equal to the first); empty for a walk of fewer than four steps.
// `read`, when given, is asked about the unit step that starts at `from` and goes along `dir`;
// a corner moves with both its steps. Without it every middle stays and `tolerance` holds.
using StepReader = std::function<StepEdge(GridPoint from, GridPoint dir)>;
BezierSpline fit_edges(const GridPath& walk, double tolerance, const StepReader& read = {});

}  // namespace pictaro::trace
