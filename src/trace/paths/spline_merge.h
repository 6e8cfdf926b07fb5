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

}  // namespace pictaro::trace
