/*
 * Keeps a picture as four bytes a pixel, in red, green, blue, alpha order, with a reader and a
 * writer for one pixel.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/pixel_buffer.h"

namespace pictaro::trace {

struct PixelColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const PixelColor&, const PixelColor&) = default;
};

// RGBA bytes, row-major; pixel (x, y) starts at byte (y * width + x) * 4.
struct ColorRaster {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  imaging::PixelVector<std::uint8_t> bytes;

  // Pixel (3, 2) of a 10-wide raster starts at byte 92; x and y are not checked against the size.
  PixelColor pixel(std::uint64_t x, std::uint64_t y) const {
    const std::uint8_t* p = bytes.data() + (y * width + x) * 4;
    return PixelColor{p[0], p[1], p[2], p[3]};
  }
  void set_pixel(std::uint64_t x, std::uint64_t y, PixelColor c) {
    std::uint8_t* p = bytes.data() + (y * width + x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
};

}  // namespace pictaro::trace
