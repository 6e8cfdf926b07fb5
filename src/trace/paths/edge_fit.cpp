#include "trace/paths/edge_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "trace/paths/plane_math.h"

namespace pictaro::trace {
namespace {

PlanePoint unit(PlanePoint a) {
  const double n = length(a);
  return n > 1e-12 ? (1.0 / n) * a : PlanePoint{0.0, 0.0};
}

// The boundary as points on the true edge: the middle of every unit step, and the corner
// itself where two runs of at least two steps meet. sharp marks those corners.
struct EdgePoints {
  std::vector<PlanePoint> points;
  std::vector<bool> sharp;
  std::vector<double> tolerance;
};

EdgePoints edge_points(const GridPath& walk, double tolerance, const StepReader& read) {
  // Unit steps, and the length of the straight run each belongs to.
  std::vector<GridPoint> steps;  // start of each unit step
  std::vector<GridPoint> dirs;
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    const GridPoint a = walk[i];
    const GridPoint b = walk[i + 1];
    const int dx = (b.x > a.x) - (b.x < a.x);
    const int dy = (b.y > a.y) - (b.y < a.y);
    GridPoint p = a;
    while (p.x != b.x || p.y != b.y) {
      steps.push_back(p);
      dirs.push_back(GridPoint{dx, dy});
      p.x += dx;
      p.y += dy;
    }
  }
  const std::size_t n = steps.size();
  EdgePoints out;
  if (n < 4) return out;
  std::vector<PlanePoint> moved(n, PlanePoint{0.0, 0.0});
  std::vector<double> allowed(n, tolerance);
  if (read) {
    for (std::size_t i = 0; i < n; ++i) {
      const StepEdge edge = read(steps[i], dirs[i]);
      moved[i] = edge.shift;
      allowed[i] = edge.tolerance;
    }
  }
  // Run lengths, with the run that wraps round the start joined up.
  std::vector<std::size_t> run(n, 0);
  std::size_t first = 0;
  while (first < n && dirs[first] == dirs[n - 1]) ++first;
  if (first == n) return out;
  for (std::size_t k = 0; k < n;) {
    const std::size_t begin = (first + k) % n;
    std::size_t len = 0;
    while (len < n && dirs[(begin + len) % n] == dirs[begin]) ++len;
    for (std::size_t j = 0; j < len; ++j) run[(begin + j) % n] = len;
    k += len;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t prev = (i + n - 1) % n;
    if (!(dirs[prev] == dirs[i]) && run[prev] >= 2 && run[i] >= 2) {
      out.points.push_back(PlanePoint{steps[i].x + moved[prev].x + moved[i].x,
                                      steps[i].y + moved[prev].y + moved[i].y});
      out.sharp.push_back(true);
      out.tolerance.push_back(std::min(allowed[prev], allowed[i]));
    }
    out.points.push_back(PlanePoint{steps[i].x + 0.5 * dirs[i].x + moved[i].x,
                                    steps[i].y + 0.5 * dirs[i].y + moved[i].y});
    out.sharp.push_back(false);
    out.tolerance.push_back(allowed[i]);
  }
  return out;
}

// Corners between slanted straight stretches (a chamfer meeting a side, the tip of a diamond)
// are not where two runs of unit steps meet, so the rule above misses them, and a curve through
// the step middles rounds them off. A point is such a corner when the edge points on each side
// of it lie on a straight line for CORNER_REACH pixels and the two lines turn by at least
// CORNER_TURN; the corner then sits where the lines cross. A circle is never taken for one: to
// look straight over CORNER_REACH within CORNER_STRAY its radius must exceed
// CORNER_REACH² / (8 CORNER_STRAY) ≈ 8.9 px, and over that reach such a circle turns by less
// than CORNER_TURN.
constexpr double CORNER_REACH = 5.0;
constexpr double CORNER_STRAY = 0.35;
constexpr double CORNER_TURN = 0.61;  // radians, 35 degrees

struct Line {
  PlanePoint through;  // the points' centre
  PlanePoint along;    // unit direction
  bool straight = false;
};

// The line through the points from i stepping by `step` (±1) until CORNER_REACH of length is
// covered, i itself left out; straight when every point is within CORNER_STRAY of it.
Line stretch_from(const std::vector<PlanePoint>& p, const std::vector<bool>& sharp, std::size_t i,
                  int step) {
  const std::size_t n = p.size();
  const auto next = [&](std::size_t at) {
    return (at + n + static_cast<std::size_t>(step + 1) - 1) % n;
  };
  // The stretch's points are the `count` points after i in the walk's direction `step`.
  std::size_t count = 0;
  double covered = 0.0;
  PlanePoint sum{0.0, 0.0};
  std::size_t last = i;
  while (covered < CORNER_REACH && count + 2 < n) {
    const std::size_t at = next(last);
    if (count != 0) covered += length(p[at] - p[last]);
    last = at;
    sum = sum + p[at];
    ++count;
    if (sharp[at]) break;  // a stretch ends at a corner
  }
  Line line;
  if (covered < CORNER_REACH - 1e-9) return line;
  const PlanePoint centre = (1.0 / static_cast<double>(count)) * sum;
  double sxx = 0, sxy = 0, syy = 0;
  for (std::size_t k = 0, at = next(i); k < count; ++k, at = next(at)) {
    const PlanePoint d = p[at] - centre;
    sxx += d.x * d.x;
    sxy += d.x * d.y;
    syy += d.y * d.y;
  }
  const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
  PlanePoint along{std::cos(angle), std::sin(angle)};
  // Pointing the way the walk goes, away from i on the far side and towards it on the near.
  if (dot(along, p[last] - p[next(i)]) < 0) along = -1.0 * along;
  if (step < 0) along = -1.0 * along;
  for (std::size_t k = 0, at = next(i); k < count; ++k, at = next(at)) {
    const PlanePoint d = p[at] - centre;
    if (std::fabs(d.x * along.y - d.y * along.x) > CORNER_STRAY) return line;
  }
  line.through = centre;
  line.along = along;
  line.straight = true;
  return line;
}

// Where two lines cross, if they are not near parallel.
std::optional<PlanePoint> crossing(const Line& a, const Line& b) {
  const double det = a.along.x * b.along.y - a.along.y * b.along.x;
  if (std::fabs(det) < 1e-9) return std::nullopt;
  const PlanePoint d = b.through - a.through;
  const double t = (d.x * b.along.y - d.y * b.along.x) / det;
  return a.through + t * a.along;
}

void mark_slanted_corners(EdgePoints& edge) {
  const std::size_t n = edge.points.size();
  std::vector<double> turn(n, 0.0);
  std::vector<PlanePoint> corner(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (edge.sharp[i]) continue;
    const Line before = stretch_from(edge.points, edge.sharp, i, -1);
    if (!before.straight) continue;
    const Line after = stretch_from(edge.points, edge.sharp, i, +1);
    if (!after.straight) continue;
    const double angle = std::acos(std::clamp(dot(before.along, after.along), -1.0, 1.0));
    if (angle < CORNER_TURN) continue;
    const std::optional<PlanePoint> at = crossing(before, after);
    // Lines that cross far from the point meet at a spike the pixels do not show.
    if (!at || length(*at - edge.points[i]) > 1.5) continue;
    turn[i] = angle;
    corner[i] = *at;
  }
  // Of neighbouring candidates, the one turning most (the last of equals).
  for (std::size_t i = 0; i < n; ++i) {
    if (turn[i] == 0.0) continue;
    bool best = true;
    for (std::size_t k = 1; k <= 3 && best; ++k) {
      const double left = turn[(i + n - k) % n];
      const double right = turn[(i + k) % n];
      best = left <= turn[i] && right < turn[i];
    }
    if (!best) continue;
    edge.points[i] = corner[i];
    edge.sharp[i] = true;
  }
}

class Fitter {
 public:
  Fitter(const std::vector<PlanePoint>& points, const std::vector<double>& tolerance)
      : points_(points), tolerance_(tolerance) {}

  // Appends the controls and end of the cubics from points[a] to points[b] (b > a).
  void fit(std::size_t a, std::size_t b, PlanePoint t0, PlanePoint t1, BezierSpline& out) {
    const PlanePoint p0 = points_[a];
    const PlanePoint p3 = points_[b];
    const double chord = length(p3 - p0);
    if (b - a == 1) {
      out.push_back(p0 + (1.0 / 3.0) * (p3 - p0));
      out.push_back(p0 + (2.0 / 3.0) * (p3 - p0));
      out.push_back(p3);
      return;
    }
    std::vector<double> at(b - a + 1, 0.0);
    for (std::size_t i = a + 1; i <= b; ++i) {
      at[i - a] = at[i - a - 1] + length(points_[i] - points_[i - 1]);
    }
    for (double& u : at) u /= at.back();
    ArmFit arms(p0, p3, t0, t1);
    for (std::size_t i = a; i <= b; ++i) arms.add(points_[i], at[i - a]);
    double alpha = chord / 3.0;
    double beta = chord / 3.0;
    if (const auto fitted = arms.solve()) {
      const auto [fa, fb] = *fitted;
      if (fa > 1e-3 * chord && fb > 1e-3 * chord && fa < chord && fb < chord) {
        alpha = fa;
        beta = fb;
      }
    }
    const PlanePoint seg[4] = {p0, p0 + alpha * t0, p3 + beta * t1, p3};
    double worst = 0.0;
    std::size_t split = (a + b) / 2;
    for (std::size_t i = a + 1; i < b; ++i) {
      // Distance to the curve near the point's own parameter: the best of a few nearby ones.
      double d = 1e300;
      for (int k = -2; k <= 2; ++k) {
        const double u = std::clamp(at[i - a] + 0.02 * k, 0.0, 1.0);
        d = std::min(d, length(bezier_point(seg, u) - points_[i]));
      }
      // Measured against the point's own allowance.
      d /= tolerance_[i];
      if (d > worst) {
        worst = d;
        split = i;
      }
    }
    if (worst <= 1.0) {
      out.push_back(seg[1]);
      out.push_back(seg[2]);
      out.push_back(seg[3]);
      return;
    }
    const PlanePoint middle = unit(points_[split + 1] - points_[split - 1]);
    fit(a, split, t0, -1.0 * middle, out);
    fit(split, b, middle, t1, out);
  }

 private:
  const std::vector<PlanePoint>& points_;
  const std::vector<double>& tolerance_;
};

// Direction of the outline at point i, from the points around it (wrapping).
PlanePoint tangent_at(const std::vector<PlanePoint>& p, std::size_t i) {
  const std::size_t n = p.size();
  return unit(p[(i + 1) % n] - p[(i + n - 1) % n]);
}

// Leaving a sharp corner (or arriving at one): along the next (previous) few points.
PlanePoint leaving(const std::vector<PlanePoint>& p, std::size_t i, std::size_t end) {
  const std::size_t n = p.size();
  const std::size_t reach = std::min<std::size_t>(2, (end + n - i) % n);
  return unit(p[(i + reach) % n] - p[i]);
}

PlanePoint arriving(const std::vector<PlanePoint>& p, std::size_t i, std::size_t start) {
  const std::size_t n = p.size();
  const std::size_t reach = std::min<std::size_t>(2, (i + n - start) % n);
  return unit(p[(i + n - reach) % n] - p[i]);
}

}  // namespace

BezierSpline fit_edges(const GridPath& walk, double tolerance, const StepReader& read) {
  EdgePoints edge = edge_points(walk, tolerance, read);
  mark_slanted_corners(edge);
  const std::size_t n = edge.points.size();
  if (n < 4) return {};
  std::vector<std::size_t> anchors;
  for (std::size_t i = 0; i < n; ++i) {
    if (edge.sharp[i]) anchors.push_back(i);
  }
  // A smooth loop is cut at two opposite points.
  const bool smooth_loop = anchors.empty();
  if (smooth_loop) anchors = {0, n / 2};
  // Unrolled points so that a piece can run past the end of the list.
  std::vector<PlanePoint> line(edge.points);
  line.insert(line.end(), edge.points.begin(), edge.points.end());
  std::vector<double> allowed(edge.tolerance);
  allowed.insert(allowed.end(), edge.tolerance.begin(), edge.tolerance.end());
  Fitter fitter(line, allowed);
  BezierSpline out{edge.points[anchors[0]]};
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const std::size_t a = anchors[k];
    std::size_t b = k + 1 < anchors.size() ? anchors[k + 1] : anchors[0] + n;
    const PlanePoint t0 =
        edge.sharp[a] ? leaving(edge.points, a, b % n) : tangent_at(edge.points, a);
    const PlanePoint t1 =
        edge.sharp[b % n] ? arriving(edge.points, b % n, a) : -1.0 * tangent_at(edge.points, b % n);
    fitter.fit(a, b, t0, t1, out);
  }
  out.back() = out.front();
  return out;
}

}  // namespace pictaro::trace
