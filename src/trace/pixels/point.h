#pragma once

// Integer and floating-point geometry shared by every stage of the outline pipeline.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pictaro::trace {

// A pixel (column x, row y) or, in outline code, the top-left corner of that pixel.
struct GridPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Closed outlines repeat their first point at the end.
using GridPath = std::vector<GridPoint>;

struct PlanePoint {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const PlanePoint&, const PlanePoint&) = default;
};

using PlanePath = std::vector<PlanePoint>;

// Pixel rectangle with exclusive right and bottom. All-zero is the empty rectangle.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;

  bool empty() const { return left == right && top == bottom; }

  void add_pixel(std::int32_t x, std::int32_t y) {
    if (empty()) {
      *this = PixelRect{x, y, x + 1, y + 1};
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x + 1);
    top = std::min(top, y);
    bottom = std::max(bottom, y + 1);
  }

  void unite(const PixelRect& other) {
    if (other.empty()) return;
    if (empty()) {
      *this = other;
      return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
  }
};

}  // namespace pictaro::trace
