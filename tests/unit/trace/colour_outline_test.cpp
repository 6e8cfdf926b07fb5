// The colour-count mode's outlines: where anti-aliased rims say an edge lies, the outline lies
// there too, and its points sit on a coarse grid so that the document's numbers stay short.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trace/trace_image.h"

namespace pictaro::trace {
namespace {

constexpr PixelColor INK{30, 40, 120, 255};
constexpr PixelColor PAPER{240, 230, 200, 255};

// A picture drawn as a renderer anti-aliases it: each pixel mixes ink and paper by the share of
// it that `inside` covers (16 × 16 samples).
ColorRaster drawn(std::uint64_t width, std::uint64_t height,
                  const std::function<bool(double, double)>& inside) {
  ColorRaster raster{width, height,
                     pictaro::imaging::PixelVector<std::uint8_t>(width * height * 4, 255)};
  constexpr int SAMPLES = 16;
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          hits += inside(static_cast<double>(x) + (sx + 0.5) / SAMPLES,
                         static_cast<double>(y) + (sy + 0.5) / SAMPLES)
                      ? 1
                      : 0;
        }
      }
      const double k = static_cast<double>(hits) / (SAMPLES * SAMPLES);
      const auto mix = [k](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(k * a + (1.0 - k) * b));
      };
      raster.set_pixel(
          x, y, PixelColor{mix(INK.r, PAPER.r), mix(INK.g, PAPER.g), mix(INK.b, PAPER.b), 255});
    }
  }
  return raster;
}

// Points along every segment of the ink's outline (the shape whose fill is nearest the ink).
std::vector<PlanePoint> ink_outline_points(const SvgDocument& document) {
  const SvgShape* ink = nullptr;
  int best = 1 << 30;
  for (const SvgShape& shape : document.shapes) {
    const int d = std::abs(shape.fill.r - INK.r) + std::abs(shape.fill.g - INK.g) +
                  std::abs(shape.fill.b - INK.b);
    if (d < best) {
      best = d;
      ink = &shape;
    }
  }
  std::vector<PlanePoint> points;
  if (ink == nullptr) return points;
  for (const BezierSpline& spline : ink->outline) {
    for (std::size_t k = 0; 3 * k + 3 < spline.size(); ++k) {
      const PlanePoint* s = &spline[3 * k];
      for (int i = 0; i < 16; ++i) {
        const double t = i / 16.0;
        const double u = 1.0 - t;
        points.push_back(PlanePoint{u * u * u * s[0].x + 3 * u * u * t * s[1].x +
                                        3 * u * t * t * s[2].x + t * t * t * s[3].x,
                                    u * u * u * s[0].y + 3 * u * u * t * s[1].y +
                                        3 * u * t * t * s[2].y + t * t * t * s[3].y});
      }
    }
  }
  return points;
}

SvgDocument traced(const ColorRaster& raster) {
  TraceSettings settings;
  settings.colors = 2;
  Result<SvgDocument> document = trace_image(raster, settings);
  EXPECT_TRUE(document) << (document ? "" : document.error());
  return document ? *document : SvgDocument{};
}

// How far the outline strays from the true edge, given as a signed distance function; the
// step middles of the reduced picture alone are off by up to half a pixel.
struct EdgeCase {
  const char* name;
  std::function<bool(double, double)> inside;
  std::function<double(PlanePoint)> distance;  // from the true edge
  double mean_limit;
  double worst_limit;
};

TEST(ColourOutline, FollowsTheEdgeTheRimsShow) {
  const double cx = 32.4, cy = 31.7, radius = 20.3;
  const std::vector<EdgeCase> cases = {
      {"disc", [&](double x, double y) { return std::hypot(x - cx, y - cy) < radius; },
       [&](PlanePoint p) { return std::hypot(p.x - cx, p.y - cy) - radius; }, 0.23, 0.55},
      {"bar_edge_at_a_third", [](double x, double y) { return x < 20.3 && y > 8 && y < 56; },
       [](PlanePoint p) {
         // Only the long side at x = 20.3 is judged; the short sides lie on pixel edges.
         return p.y > 12 && p.y < 52 && p.x > 10 ? p.x - 20.3 : 0.0;
       },
       0.06, 0.12},
      // Slanted sides meeting at right angles: a curve through the step middles would cut
      // each corner by a pixel or more.
      {"diamond",
       [&](double x, double y) { return std::fabs(x - cx) + std::fabs(y - cy) < radius + 4; },
       [&](PlanePoint p) {
         return (std::fabs(p.x - cx) + std::fabs(p.y - cy) - radius - 4) / std::sqrt(2.0);
       },
       0.15, 0.4},
  };
  for (const EdgeCase& c : cases) {
    const std::vector<PlanePoint> points = ink_outline_points(traced(drawn(64, 64, c.inside)));
    ASSERT_FALSE(points.empty()) << c.name;
    double sum = 0.0;
    double worst = 0.0;
    for (const PlanePoint& p : points) {
      const double d = std::fabs(c.distance(p));
      sum += d;
      worst = std::max(worst, d);
    }
    EXPECT_LT(sum / static_cast<double>(points.size()), c.mean_limit) << c.name;
    EXPECT_LT(worst, c.worst_limit) << c.name;
  }
}

// Two inks that a two-colour count must share one palette colour between: each region is
// painted with its own colour, not with the palette's mixture of the two.
TEST(ColourFill, ARegionTheCountHadNoRoomForKeepsItsOwnColour) {
  constexpr PixelColor RED{200, 40, 40, 255};
  constexpr PixelColor PLUM{140, 40, 100, 255};
  ColorRaster raster{64, 48, pictaro::imaging::PixelVector<std::uint8_t>(64 * 48 * 4, 255)};
  for (std::uint64_t y = 0; y < 48; ++y) {
    for (std::uint64_t x = 0; x < 64; ++x) {
      const bool inked = y >= 8 && y < 40;
      raster.set_pixel(x, y,
                       inked && x >= 4 && x < 24    ? RED
                       : inked && x >= 40 && x < 60 ? PLUM
                                                    : PAPER);
    }
  }
  const SvgDocument document = traced(raster);
  for (const PixelColor ink : {RED, PLUM}) {
    bool found = false;
    for (const SvgShape& shape : document.shapes) {
      found = found || (std::abs(shape.fill.r - ink.r) + std::abs(shape.fill.g - ink.g) +
                            std::abs(shape.fill.b - ink.b) <=
                        3);
    }
    EXPECT_TRUE(found) << "no fill near " << int{ink.r} << "," << int{ink.g} << "," << int{ink.b};
  }
}

TEST(ColourOutline, PointsSitOnTheGrid) {
  const double cx = 30.2, cy = 33.9;
  const SvgDocument document =
      traced(drawn(64, 64, [&](double x, double y) { return std::hypot(x - cx, y - cy) < 17.6; }));
  ASSERT_FALSE(document.shapes.empty());
  for (const SvgShape& shape : document.shapes) {
    for (const BezierSpline& spline : shape.outline) {
      for (const PlanePoint& p : spline) {
        EXPECT_DOUBLE_EQ(p.x * 4, std::round(p.x * 4));
        EXPECT_DOUBLE_EQ(p.y * 4, std::round(p.y * 4));
      }
    }
  }
}

}  // namespace
}  // namespace pictaro::trace
