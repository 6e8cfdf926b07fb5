#include "trace/paths/spline_merge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "trace/paths/plane_math.h"

namespace pictaro::trace {
namespace {

using Segment = std::array<PlanePoint, 4>;

PlanePoint point_at(const Segment& s, double t) { return bezier_point(s.data(), t); }

// Unit direction from `from` towards the first of `towards` apart from it; zero when there is
// none, as for a segment that is a point.
PlanePoint first_direction(PlanePoint from, std::initializer_list<PlanePoint> towards) {
  for (const PlanePoint& p : towards) {
    const PlanePoint d = p - from;
    const double n = length(d);
    if (n > 1e-9) return (1.0 / n) * d;
  }
  return {0.0, 0.0};
}

// The direction leaving the start, and, backwards, the one leaving the end.
PlanePoint start_direction(const Segment& s) { return first_direction(s[0], {s[1], s[2], s[3]}); }
PlanePoint end_direction(const Segment& s) { return first_direction(s[3], {s[2], s[1], s[0]}); }

// Distance of p from the segment a-b.
double distance_to_chord(PlanePoint p, PlanePoint a, PlanePoint b) {
  const PlanePoint ab = b - a;
  const double n2 = dot(ab, ab);
  if (n2 < 1e-18) return length(p - a);
  const double t = std::clamp(dot(p - a, ab) / n2, 0.0, 1.0);
  return length(p - (a + t * ab));
}

constexpr int SAMPLES_PER_SEGMENT = 8;

// Points along a run of segments, with their share of the run's length.
struct Samples {
  std::vector<PlanePoint> points;
  std::vector<double> at;
};

Samples sample_run(const std::vector<Segment>& run) {
  Samples samples;
  samples.points.push_back(run.front()[0]);
  for (const Segment& s : run) {
    for (int i = 1; i <= SAMPLES_PER_SEGMENT; ++i) {
      samples.points.push_back(point_at(s, static_cast<double>(i) / SAMPLES_PER_SEGMENT));
    }
  }
  samples.at.assign(samples.points.size(), 0.0);
  for (std::size_t i = 1; i < samples.points.size(); ++i) {
    samples.at[i] = samples.at[i - 1] + length(samples.points[i] - samples.points[i - 1]);
  }
  const double total = samples.at.back();
  for (double& a : samples.at) a = total > 0.0 ? a / total : 0.0;
  return samples;
}

// The cubic from the run's start to its end that leaves and arrives along the run's own end
// directions, with the two control distances fitted by least squares to the samples; then its
// largest distance from them, after one Newton step on each sample's parameter.
struct Fit {
  Segment segment;
  double error = 0.0;
};

Fit fit_run(const std::vector<Segment>& run) {
  const Samples samples = sample_run(run);
  const PlanePoint p0 = run.front()[0];
  const PlanePoint p3 = run.back()[3];
  const PlanePoint t0 = start_direction(run.front());
  const PlanePoint t1 = end_direction(run.back());
  ArmFit arms(p0, p3, t0, t1);
  for (std::size_t i = 0; i < samples.points.size(); ++i)
    arms.add(samples.points[i], samples.at[i]);
  const double chord = length(p3 - p0);
  double alpha = chord / 3.0;
  double beta = chord / 3.0;
  if (const auto fitted = arms.solve()) {
    const auto [a, b] = *fitted;
    // Controls behind the ends or far past the chord give loops: keep the plain thirds.
    if (a > 1e-6 * chord && b > 1e-6 * chord && a < 2.0 * chord && b < 2.0 * chord) {
      alpha = a;
      beta = b;
    }
  }
  Fit fit{{p0, p0 + alpha * t0, p3 + beta * t1, p3}, 0.0};
  for (std::size_t i = 0; i < samples.points.size(); ++i) {
    double u = samples.at[i];
    // One Newton step towards the nearest point of the curve.
    const Segment& s = fit.segment;
    const double v = 1.0 - u;
    const PlanePoint d1 =
        (3 * v * v) * (s[1] - s[0]) + (6 * v * u) * (s[2] - s[1]) + (3 * u * u) * (s[3] - s[2]);
    const PlanePoint d2 =
        (6 * v) * (s[2] - 2.0 * s[1] + s[0]) + (6 * u) * (s[3] - 2.0 * s[2] + s[1]);
    const PlanePoint off = point_at(s, u) - samples.points[i];
    const double denominator = dot(d1, d1) + dot(off, d2);
    if (std::fabs(denominator) > 1e-12) u = std::clamp(u - dot(off, d1) / denominator, 0.0, 1.0);
    fit.error = std::max(fit.error, length(point_at(s, u) - samples.points[i]));
  }
  return fit;
}

// Whether two segments meet without a corner: their directions at the joint are opposite
// within about 10 degrees.
bool smooth_joint(const Segment& before, const Segment& after) {
  const PlanePoint in = end_direction(before);
  const PlanePoint out = start_direction(after);
  return dot(in, out) < -0.985;
}

// Controls on the chord at one and two thirds when the segment is straight within tolerance.
Segment straightened(const Segment& s, double tolerance) {
  if (distance_to_chord(s[1], s[0], s[3]) > tolerance ||
      distance_to_chord(s[2], s[0], s[3]) > tolerance) {
    return s;
  }
  for (int i = 1; i < SAMPLES_PER_SEGMENT; ++i) {
    if (distance_to_chord(point_at(s, static_cast<double>(i) / SAMPLES_PER_SEGMENT), s[0], s[3]) >
        tolerance) {
      return s;
    }
  }
  const PlanePoint chord = s[3] - s[0];
  return {s[0], s[0] + (1.0 / 3.0) * chord, s[0] + (2.0 / 3.0) * chord, s[3]};
}

bool is_straight(const Segment& s) {
  const PlanePoint chord = s[3] - s[0];
  return s[1] == s[0] + (1.0 / 3.0) * chord && s[2] == s[0] + (2.0 / 3.0) * chord;
}

}  // namespace

BezierSpline merge_segments(const BezierSpline& spline, double tolerance) {
  if (spline.size() < 7) return spline;
  const std::size_t count = (spline.size() - 1) / 3;
  std::vector<Segment> segments;
  segments.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    segments.push_back(straightened(
        {spline[3 * k], spline[3 * k + 1], spline[3 * k + 2], spline[3 * k + 3]}, tolerance));
  }

  BezierSpline out;
  out.push_back(spline[0]);
  std::size_t k = 0;
  while (k < segments.size()) {
    // Grow the run while one cubic still follows it; a straight run only takes straight
    // segments along the same line, so that it stays a line.
    std::vector<Segment> run{segments[k]};
    Segment merged = segments[k];
    std::size_t next = k + 1;
    while (next < segments.size() && smooth_joint(run.back(), segments[next])) {
      run.push_back(segments[next]);
      Segment candidate;
      if (is_straight(merged) && is_straight(segments[next])) {
        candidate =
            straightened({merged[0], merged[1], segments[next][2], segments[next][3]}, tolerance);
        if (!is_straight(candidate)) {
          run.pop_back();
          break;
        }
        bool near = true;
        for (const Segment& s : run) {
          near = near && distance_to_chord(s[3], candidate[0], candidate[3]) <= tolerance;
        }
        if (!near) {
          run.pop_back();
          break;
        }
      } else {
        const Fit fit = fit_run(run);
        if (fit.error > tolerance) {
          run.pop_back();
          break;
        }
        candidate = straightened(fit.segment, tolerance);
      }
      merged = candidate;
      ++next;
    }
    out.push_back(merged[1]);
    out.push_back(merged[2]);
    out.push_back(merged[3]);
    k = next;
  }
  // The closing point must be the start point exactly, as the fitted spline had it.
  out.back() = spline.back();
  return out;
}

BezierSpline snap_to_grid(const BezierSpline& spline, double step) {
  if (spline.size() < 4 || !(step > 0.0)) return spline;
  const auto snap = [step](PlanePoint p) {
    return PlanePoint{std::round(p.x / step) * step, std::round(p.y / step) * step};
  };
  BezierSpline out;
  out.reserve(spline.size());
  out.push_back(snap(spline[0]));
  for (std::size_t k = 0; 3 * k + 3 < spline.size(); ++k) {
    const Segment s{spline[3 * k], spline[3 * k + 1], spline[3 * k + 2], spline[3 * k + 3]};
    const PlanePoint from = out.back();
    const PlanePoint to = snap(s[3]);
    if (is_straight(s)) {
      // Controls on the ends: still the straight line between the snapped ends.
      out.push_back(from);
      out.push_back(to);
    } else {
      out.push_back(snap(s[1]));
      out.push_back(snap(s[2]));
    }
    out.push_back(to);
  }
  out.back() = out.front();
  return out;
}

}  // namespace pictaro::trace
