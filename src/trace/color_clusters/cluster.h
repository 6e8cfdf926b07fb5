#pragma once

// The colour cluster record and the colour arithmetic the clustering is built on.

#include <cstdint>
#include <vector>

#include "trace/pixels/color.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// Running channel totals of a set of pixels. The totals are 64-bit: a cluster of 60 million
// white pixels sums to 1.5e10 per channel, which a 32-bit counter would wrap, and the mean
// colour must stay exact for every picture the application admits.
struct ChannelSums {
  std::uint64_t r = 0;
  std::uint64_t g = 0;
  std::uint64_t b = 0;
  std::uint64_t a = 0;
  std::uint64_t count = 0;

  friend bool operator==(const ChannelSums&, const ChannelSums&) = default;

  void add(PixelColor c) {
    r += c.r;
    g += c.g;
    b += c.b;
    a += c.a;
    count += 1;
  }

  ChannelSums& operator+=(const ChannelSums& other) {
    r += other.r;
    g += other.g;
    b += other.b;
    a += other.a;
    count += other.count;
    return *this;
  }
};

// Channel means rounded down; only taken of sums that hold at least one pixel.
PixelColor mean_color(const ChannelSums& sums);

struct ColorCluster {
  std::vector<std::uint32_t> pixels;           // y * width + x, in joining order
  std::vector<std::uint32_t> enclosed_pixels;  // pixels of enclosed layers folded onto this one
  PixelRect bounds;
  ChannelSums sums;      // over every pixel in `pixels`
  ChannelSums own_sums;  // what this cluster's own fill stands for

  std::uint64_t area() const { return pixels.size(); }

  void add_pixel(std::uint32_t index, std::int32_t x, std::int32_t y, PixelColor c) {
    pixels.push_back(index);
    sums.add(c);
    bounds.add_pixel(x, y);
  }
};

// |a.r - b.r| + |a.g - b.g| + |a.b - b.b|; alpha plays no part.
std::int32_t color_distance(PixelColor a, PixelColor b);

// Channels compared on their top bits: shifted right, then allowed to differ by the tolerance.
struct ColorMatch {
  std::int32_t shift = 0;
  std::int32_t tolerance = 0;

  bool operator()(PixelColor a, PixelColor b) const {
    // Only the low three bits of the shift count, so a shift never reaches past a byte.
    const int s = shift & 7;
    const auto close = [&](std::uint8_t x, std::uint8_t y) {
      const int d = (x >> s) - (y >> s);
      return d <= tolerance && -d <= tolerance;
    };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
  }
};

}  // namespace pictaro::trace
