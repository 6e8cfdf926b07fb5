#pragma once

// Fewer numbers for the same outline: neighbouring cubic segments that meet smoothly are
// replaced by one cubic wherever that one stays within a tolerance of both, and segments that
// are straight within the tolerance get their controls on the chord (at one and two thirds),
// the form a writer can give as a line.

#include "trace/paths/paths.h"

namespace pictaro::trace {

// Pixels. Below what a render at the picture's size shows: anti-aliasing spreads an edge over
// a whole pixel.
constexpr double MERGE_TOLERANCE = 0.3;

// A closed spline of 1 + 3n points, with the same start point and at most as many segments.
BezierSpline merge_segments(const BezierSpline& spline, double tolerance);

// Pixels: the grid the colour-count mode's outlines are put on. A quarter pixel is below what
// a render at the picture's size shows, and a position on it needs two decimals at most.
constexpr double OUTLINE_GRID = 0.25;

// Every point moved to the nearest multiple of step (pixels), so that its numbers are short;
// straight segments stay straight between their moved ends.
BezierSpline snap_to_grid(const BezierSpline& spline, double step);

}  // namespace pictaro::trace
