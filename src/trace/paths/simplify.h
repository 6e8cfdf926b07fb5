#pragma once

// Turns a walked staircase outline into a polygon with far fewer vertices.

#include "trace/pixels/point.h"

namespace pictaro::trace {

// Drops the inner corners of unit steps; clockwise is the direction the path was walked in.
GridPath remove_staircase(const GridPath& path, bool clockwise);

// Drops every vertex that the chord between its kept neighbours approximates well enough.
GridPath reduce_polygon(const GridPath& path);

// How far p lies off the chord a-b, weighted by the chord's length (Heron's formula); not a
// number when a and b coincide.
double point_penalty(GridPoint a, GridPoint p, GridPoint b);

}  // namespace pictaro::trace
