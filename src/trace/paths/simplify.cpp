#include "trace/paths/simplify.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pictaro::trace {

namespace {

// Squared distances in 64-bit integers: the same values as 32-bit arithmetic wherever that
// does not overflow, and still exact on the widest admitted pictures.
double side_length(GridPoint a, GridPoint b) {
  const std::int64_t dx = std::int64_t{a.x} - b.x;
  const std::int64_t dy = std::int64_t{a.y} - b.y;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

bool unit_step(GridPoint a, GridPoint b) {
  return std::llabs(std::int64_t{a.x} - b.x) + std::llabs(std::int64_t{a.y} - b.y) == 1;
}

// Heron's area of the triangle with sides t, u and r, squared and divided by the base r.
double heron_penalty(double t, double u, double r) {
  const double s = (t + u + r) / 2;
  const double area = std::sqrt(((s - t) * s * (s - u)) * (s - r));
  return area * area / r;
}

// The chord a-b (with a != b) is good enough for every point strictly between them when no
// point reaches a penalty of 1. Stops at the first point that does: the answer is the same as
// comparing the full maximum with 1.
bool chord_breaks(const GridPath& path, std::size_t anchor, std::size_t j) {
  const GridPoint a = path[anchor];
  const GridPoint b = path[j];
  const double r = side_length(a, b);
  for (std::size_t k = anchor + 1; k < j; ++k) {
    const GridPoint p = path[k];
    // A NaN penalty fails this test and so counts as 0.
    if (heron_penalty(side_length(a, p), side_length(p, b), r) >= 1.0) return true;
  }
  return false;
}

}  // namespace

double point_penalty(GridPoint a, GridPoint p, GridPoint b) {
  return heron_penalty(side_length(a, p), side_length(p, b), side_length(a, b));
}

GridPath remove_staircase(const GridPath& path, bool clockwise) {
  GridPath out;
  const std::size_t n = path.size();
  if (n == 0) return out;
  out.reserve(n);
  out.push_back(path[0]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const GridPoint prev = path[i - 1];
    const GridPoint p = path[i];
    const GridPoint next = path[i + 1];
    if (!unit_step(prev, p) && !unit_step(p, next)) {
      out.push_back(p);
      continue;
    }
    const std::int64_t c = (std::int64_t{p.x} - prev.x) * (std::int64_t{next.y} - prev.y) -
                           (std::int64_t{p.y} - prev.y) * (std::int64_t{next.x} - prev.x);
    if ((c > 0 && clockwise) || (c < 0 && !clockwise)) out.push_back(p);
  }
  if (n > 1) out.push_back(path[n - 1]);
  return out;
}

GridPath reduce_polygon(const GridPath& path) {
  GridPath out;
  const std::size_t n = path.size();
  if (n == 0) return out;
  out.push_back(path[0]);
  std::size_t anchor = 0;
  for (std::size_t j = 2; j < n; ++j) {
    // With a == b every penalty is not a number and is ignored.
    if (path[anchor] == path[j]) continue;
    if (chord_breaks(path, anchor, j)) {
      out.push_back(path[j - 1]);
      anchor = j - 1;
    }
  }
  out.push_back(path[n - 1]);
  return out;
}

}  // namespace pictaro::trace
