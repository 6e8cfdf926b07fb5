#pragma once

// Arithmetic on PlanePoint as a plane vector, a cubic's point at a parameter, and the
// least-squares lengths of a cubic's control arms along given directions: shared by the fitters
// that work on PlanePoint, so that each computes them the same way to the last bit.

#include <cmath>
#include <optional>
#include <utility>

#include "trace/pixels/point.h"

namespace pictaro::trace {

inline PlanePoint operator+(PlanePoint a, PlanePoint b) { return {a.x + b.x, a.y + b.y}; }
inline PlanePoint operator-(PlanePoint a, PlanePoint b) { return {a.x - b.x, a.y - b.y}; }
inline PlanePoint operator*(double k, PlanePoint a) { return {k * a.x, k * a.y}; }
inline double dot(PlanePoint a, PlanePoint b) { return a.x * b.x + a.y * b.y; }
inline double length(PlanePoint a) { return std::sqrt(dot(a, a)); }

// The point at parameter t of the cubic whose four controls c points to.
inline PlanePoint bezier_point(const PlanePoint* c, double t) {
  const double u = 1.0 - t;
  return (u * u * u) * c[0] + (3.0 * u * u * t) * c[1] + (3.0 * u * t * t) * c[2] +
         (t * t * t) * c[3];
}

// The lengths of a cubic's two control arms that bring it nearest, in least squares, to
// samples at given parameters, when the cubic runs from p0 to p3 leaving along t0 and arriving
// along t1 (back towards p3's arm).
class ArmFit {
 public:
  ArmFit(PlanePoint p0, PlanePoint p3, PlanePoint t0, PlanePoint t1)
      : p0_(p0), p3_(p3), t0_(t0), t1_(t1) {}

  void add(PlanePoint sample, double u) {
    const double v = 1.0 - u;
    const double b0 = v * v * v, b1 = 3 * u * v * v, b2 = 3 * u * u * v, b3 = u * u * u;
    const PlanePoint a1 = b1 * t0_;
    const PlanePoint a2 = b2 * t1_;
    c00_ += dot(a1, a1);
    c01_ += dot(a1, a2);
    c11_ += dot(a2, a2);
    const PlanePoint rest = sample - ((b0 + b1) * p0_ + (b2 + b3) * p3_);
    x0_ += dot(a1, rest);
    x1_ += dot(a2, rest);
  }

  // The two lengths, or nothing when the samples leave them undecided.
  std::optional<std::pair<double, double>> solve() const {
    const double det = c00_ * c11_ - c01_ * c01_;
    if (!(std::fabs(det) > 1e-12)) return std::nullopt;
    return std::pair{(x0_ * c11_ - x1_ * c01_) / det, (c00_ * x1_ - c01_ * x0_) / det};
  }

 private:
  PlanePoint p0_, p3_, t0_, t1_;
  double c00_ = 0, c01_ = 0, c11_ = 0, x0_ = 0, x1_ = 0;
};

}  // namespace pictaro::trace
