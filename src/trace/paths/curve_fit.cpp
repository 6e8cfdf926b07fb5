/*
 * Fits cubic Bezier segments to a run of points with a Fitter that keeps the point span and a
 * parameter vector u_ shared by its steps. try_fit must assign chord-length parameters first; it
 * then solves for the control arms, measures the worst interior point, and on a close miss
 * reparameterises and refits a few times. fit_cubics keeps an explicit stack of ranges and splits
 * each failed range at its worst point, giving both halves a shared tangent at that point.
 * fit_first_cubic follows only the left halves.
 */
#include "trace/paths/curve_fit.h"

#include <cmath>
#include <cstddef>

namespace pictaro::trace {

namespace {

// Caps the Newton refinement passes per range before try_fit gives up and asks for a split.
constexpr int REPARAMETERISE_ROUNDS = 4;

// A difference or direction, kept apart from PlanePoint positions: subtracting two points gives a
// Vec, and adding a Vec to a point gives a point.
struct Vec {
  double x;
  double y;
};

Vec operator-(PlanePoint a, PlanePoint b) { return Vec{a.x - b.x, a.y - b.y}; }
PlanePoint operator+(PlanePoint a, Vec v) { return PlanePoint{a.x + v.x, a.y + v.y}; }
Vec operator*(Vec v, double s) { return Vec{v.x * s, v.y * s}; }
Vec operator+(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A zero vector stays zero instead of becoming NaN; the fit then falls back to the heuristic
// control points.
Vec unit(Vec v) {
  const double len = length(v);
  return len == 0.0 ? Vec{0.0, 0.0} : Vec{v.x / len, v.y / len};
}

Vec as_vec(PlanePoint p) { return Vec{p.x, p.y}; }

// Bernstein weights. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8, so the result is the controls'
// weighted mean.
PlanePoint bezier(const CubicSegment& c, double t) {
  const double s = 1.0 - t;
  const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
  return PlanePoint{b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
                    b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

// First and second derivative of the cubic at t.
Vec derivative(const CubicSegment& c, double t) {
  // The first derivative: the three control-point differences, scaled by 3 and weighted by the
  // quadratic Bernstein basis.
  const double s = 1.0 - t;
  const Vec d0 = (c[1] - c[0]) * 3.0, d1 = (c[2] - c[1]) * 3.0, d2 = (c[3] - c[2]) * 3.0;
  return d0 * (s * s) + d1 * (2 * s * t) + d2 * (t * t);
}

Vec second_derivative(const CubicSegment& c, double t) {
  // The second derivative is linear in t, interpolating from e0 at t = 0 to e1 at t = 1.
  const Vec e0 = (as_vec(c[2]) - as_vec(c[1]) * 2.0 + as_vec(c[0])) * 6.0;
  const Vec e1 = (as_vec(c[3]) - as_vec(c[2]) * 2.0 + as_vec(c[1])) * 6.0;
  return e0 * (1.0 - t) + e1 * t;
}

// u_ holds one parameter per point of the range being fitted. Each try_fit rebuilds it, so a
// Fitter serves ranges one at a time.
class Fitter {
 public:
  Fitter(std::span<const PlanePoint> points, double max_error)
      : d_(points), max_error_(max_error) {}

  // Fits d[first..last]; on success out is the segment, otherwise split is where to cut.
  bool try_fit(std::size_t first, std::size_t last, Vec t1, Vec t2, CubicSegment& out,
               std::size_t& split) {
    const std::size_t count = last - first + 1;
    if (count == 2) {
      // Two points: the straight cubic with its controls a third and two thirds of the way.
      const Vec chord = d_[last] - d_[first];
      // Example: from (0,0) to (3,0), the controls are (0.99,0) and (1.98,0).
      out = {d_[first], d_[first] + chord * 0.33, d_[first] + chord * 0.66, d_[last]};
      return true;
    }
    // Must run before generate and max_error_sq, which index u_ relative to first.
    chord_parameters(first, last);
    out = generate(first, last, t1, t2);
    const double limit_sq = max_error_ * max_error_;
    // Distances are compared squared, so the limit is squared too.
    double worst = max_error_sq(first, last, out, split);
    if (worst < limit_sq) return true;
    // Close misses are worth a few rounds of reparameterisation before splitting.
    if (worst < 16.0 * limit_sq) {
      // 16 × the squared limit means within four times max_error. With max_error 1, a worst
      // distance of 3 earns up to four rounds, while 5 splits at once.
      for (int round = 0; round < REPARAMETERISE_ROUNDS; ++round) {
        reparameterise(first, last, out);
        out = generate(first, last, t1, t2);
        worst = max_error_sq(first, last, out, split);
        if (worst < limit_sq) return true;
      }
    }
    // split still holds the worst point of the last attempt.
    return false;
  }

  Vec left_tangent(std::size_t first) const { return unit(d_[first + 1] - d_[first]); }
  // Points from the last point back towards its neighbour, matching how generate places the second
  // control at p3 + t2·alpha.
  Vec right_tangent(std::size_t last) const { return unit(d_[last - 1] - d_[last]); }
  // Points backwards along the curve: the end tangent of the left part at a split.
  Vec center_tangent(std::size_t center) const { return unit(d_[center - 1] - d_[center + 1]); }

 private:
  // Cumulative chord lengths normalised to 0..1. Example: (0,0), (3,4), (3,10) have steps 5 and 6,
  // so u is 0, 5/11 and 1.
  void chord_parameters(std::size_t first, std::size_t last) {
    u_.assign(last - first + 1, 0.0);
    for (std::size_t i = first + 1; i <= last; ++i) {
      u_[i - first] = u_[i - first - 1] + length(d_[i] - d_[i - 1]);
    }
    const double total = u_.back();
    for (std::size_t i = first + 1; i <= last; ++i) {
      // If every point coincides, the parameters are spread evenly instead of dividing by zero.
      u_[i - first] = total == 0.0
                          ? static_cast<double>(i - first) / static_cast<double>(last - first)
                          : u_[i - first] / total;
    }
  }

  // Least-squares lengths of the two control arms along the fixed end tangents.
  CubicSegment generate(std::size_t first, std::size_t last, Vec t1, Vec t2) const {
    const PlanePoint p0 = d_[first];
    const PlanePoint p3 = d_[last];
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (std::size_t i = first; i <= last; ++i) {
      const double t = u_[i - first];
      const double s = 1.0 - t;
      const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
      const Vec a0 = t1 * b1;
      const Vec a1 = t2 * b2;
      c00 += dot(a0, a0);
      c01 += dot(a0, a1);
      c11 += dot(a1, a1);
      const Vec tmp = as_vec(d_[i]) - (as_vec(p0) * (b0 + b1) + as_vec(p3) * (b2 + b3));
      x0 += dot(a0, tmp);
      x1 += dot(a1, tmp);
    }
    // Cramer's rule on the 2 × 2 normal equations for the two arm lengths. A zero determinant sets
    // both arms to zero.
    const double det_c = c00 * c11 - c01 * c01;
    const double det_x0 = x0 * c11 - x1 * c01;
    const double det_x1 = c00 * x1 - c01 * x0;
    double alpha_l = det_c == 0.0 ? 0.0 : det_x0 / det_c;
    double alpha_r = det_c == 0.0 ? 0.0 : det_x1 / det_c;
    const double seg = length(p3 - p0);
    const double epsilon = 1.0e-6 * seg;
    // The negated comparisons also send NaN arms to the fallback.
    if (!(alpha_l >= epsilon) || !(alpha_r >= epsilon)) {
      // The least-squares arms are degenerate or point backwards: fall back to a third of the
      // chord along each tangent.
      alpha_l = alpha_r = seg / 3.0;
    }
    return {p0, p0 + t1 * alpha_l, p3 + t2 * alpha_r, p3};
  }

  double max_error_sq(std::size_t first, std::size_t last, const CubicSegment& c,
                      std::size_t& split) const {
    // Defaults to the middle of the range. Ties with >= move the split to the later point.
    split = first + (last - first + 1) / 2;
    double worst = 0.0;
    // The endpoints are interpolated exactly, so only interior points are measured. Any interior
    // point updates split, so it ends strictly between first and last.
    for (std::size_t i = first + 1; i < last; ++i) {
      const Vec v = bezier(c, u_[i - first]) - d_[i];
      const double dist = dot(v, v);
      if (dist >= worst) {
        worst = dist;
        split = i;
      }
    }
    return worst;
  }

  void reparameterise(std::size_t first, std::size_t last, const CubicSegment& c) {
    for (std::size_t i = first; i <= last; ++i) {
      const double t = u_[i - first];
      const Vec diff = bezier(c, t) - d_[i];
      const Vec d1 = derivative(c, t);
      const Vec d2 = second_derivative(c, t);
      const double numerator = dot(diff, d1);
      // A Newton step on f(t) = (B(t) − d)·B′(t), whose derivative is B′·B′ + (B − d)·B″.
      const double denominator = dot(d1, d1) + dot(diff, d2);
      // A zero or non-finite step leaves that point's parameter unchanged.
      if (denominator != 0.0 && std::isfinite(numerator / denominator)) {
        u_[i - first] = t - numerator / denominator;
      }
    }
  }

  std::span<const PlanePoint> d_;
  double max_error_;
  std::vector<double> u_;
};

}  // namespace

std::vector<CubicSegment> fit_cubics(std::span<const PlanePoint> points, double max_error) {
  std::vector<CubicSegment> out;
  // For fewer than two points there is no range to fit, so the result stays empty.
  if (points.size() < 2) return out;
  Fitter fitter(points, max_error);
  struct Range {
    std::size_t first, last;
    Vec t1, t2;
  };
  // Explicit stack, right part pushed first so segments come out in order.
  std::vector<Range> pending{
      {0, points.size() - 1, fitter.left_tangent(0), fitter.right_tangent(points.size() - 1)}};
  // Left halves are popped first, and neighbouring ranges share their split point, so each segment
  // starts where the previous one ended.
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    CubicSegment segment;
    std::size_t split = 0;
    if (fitter.try_fit(r.first, r.last, r.t1, r.t2, segment, split)) {
      out.push_back(segment);
      continue;
    }
    // The left half ends with center, which points backwards. The right half starts with its
    // negation.
    const Vec center = fitter.center_tangent(split);
    pending.push_back({split, r.last, center * -1.0, r.t2});
    pending.push_back({r.first, split, r.t1, center});
  }
  return out;
}

bool fit_first_cubic(std::span<const PlanePoint> points, double max_error, CubicSegment& out) {
  if (points.size() < 2) return false;
  Fitter fitter(points, max_error);
  std::size_t last = points.size() - 1;
  Vec t2 = fitter.right_tangent(last);
  const Vec t1 = fitter.left_tangent(0);
  // Each failure moves last to a split strictly inside the range, so the range shrinks until it
  // fits. A two-point range always fits, so the loop ends.
  while (true) {
    std::size_t split = 0;
    if (fitter.try_fit(0, last, t1, t2, out, split)) return true;
    t2 = fitter.center_tangent(split);
    last = split;
  }
}

}  // namespace pictaro::trace
