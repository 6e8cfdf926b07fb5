/*
 * run_settings fills defaults sized to the picture, and builder_for wraps the layer and enclosure
 * limits in predicate lambdas. run_scan steps the builder until it leaves phase 1, so settings go
 * through builder_for before run_scan.
 */
#pragma once

// Small pictures and run settings shared by the colour clustering tests.

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "trace/color_clusters/runner.h"
#include "trace/pixels/color.h"

namespace pictaro::trace::testing {

inline ColorRaster raster_of(std::uint64_t width, std::uint64_t height, PixelColor fill) {
  // Four bytes per pixel; every pixel is then written with fill.
  ColorRaster raster{width, height,
                     pictaro::imaging::PixelVector<std::uint8_t>(width * height * 4)};
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) raster.set_pixel(x, y, fill);
  }
  return raster;
}

// Rows of one character per pixel, each character looked up in a palette.
struct Swatch {
  char symbol;
  PixelColor color;
};

inline ColorRaster raster_from(std::initializer_list<const char*> rows,
                               std::initializer_list<Swatch> palette) {
  std::vector<const char*> lines(rows);
  std::uint64_t width = 0;
  while (lines.front()[width] != '\0') ++width;
  ColorRaster raster = raster_of(width, lines.size(), PixelColor{});
  for (std::uint64_t y = 0; y < lines.size(); ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      for (const Swatch& s : palette) {
        // Characters not in the palette keep the PixelColor{} that raster_of filled in; if two
        // swatches share a symbol, the later one wins.
        if (s.symbol == lines[y][x]) raster.set_pixel(x, y, s.color);
      }
    }
  }
  return raster;
}

// A picture of a few colours in blobs, so that clusters of many sizes form and merge.
inline ColorRaster random_picture(std::mt19937& rng, std::uint64_t width, std::uint64_t height,
                                  int colours, int blobs) {
  std::vector<PixelColor> palette;
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < colours; ++i) {
    palette.push_back(PixelColor{static_cast<std::uint8_t>(byte(rng)),
                                 static_cast<std::uint8_t>(byte(rng)),
                                 static_cast<std::uint8_t>(byte(rng)), 255});
  }
  // colours must be at least 1 for this range to be valid.
  std::uniform_int_distribution<int> pick(0, colours - 1);
  ColorRaster raster = raster_of(width, height, palette[0]);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      raster.set_pixel(x, y, palette[static_cast<std::size_t>(pick(rng))]);
    }
  }
  // width and height must be at least 1 for these ranges to be valid.
  std::uniform_int_distribution<std::uint64_t> px(0, width - 1);
  std::uniform_int_distribution<std::uint64_t> py(0, height - 1);
  // Both blob sides run from 1 to half the width, with a floor of 1, and blobs are clipped at the
  // picture's edge; a 9-wide picture gives sides of 1 to 4.
  std::uniform_int_distribution<std::uint64_t> size(1, std::max<std::uint64_t>(width / 2, 1));
  for (int i = 0; i < blobs; ++i) {
    const PixelColor c = palette[static_cast<std::size_t>(pick(rng))];
    const std::uint64_t x0 = px(rng);
    const std::uint64_t y0 = py(rng);
    const std::uint64_t w = size(rng);
    const std::uint64_t h = size(rng);
    for (std::uint64_t y = y0; y < std::min(height, y0 + h); ++y) {
      for (std::uint64_t x = x0; x < std::min(width, x0 + w); ++x) raster.set_pixel(x, y, c);
    }
  }
  return raster;
}

inline ClusterRunSettings run_settings(ColorRaster image) {
  ClusterRunSettings s;
  // Read before the image is moved into the settings below.
  s.layer_max_area = image.width * image.height;
  s.image = std::move(image);
  // Large enough that pictures of up to 25600 pixels scan in a single step.
  s.pixels_per_step = 25600;
  s.is_same_color_a = 2;
  s.same_color_tolerance = 1;
  s.layer_contrast = 16;
  s.enclosed_neighbour_limit = 1;
  return s;
}

// A builder with the same predicates build_clusters uses, for tests that step it by hand.
inline ClusterBuilder builder_for(ClusterRunSettings s) {
  const LayerRule rule{s.layer_min_area, s.layer_max_area, s.layer_contrast};
  const std::uint64_t limit = s.enclosed_neighbour_limit;
  ClusterPredicates predicates{
      ColorMatch{s.is_same_color_a, s.same_color_tolerance}, &color_distance,
      [rule](const ClusterBuilder& b, std::uint32_t label, std::span<const NeighbourDiff> n) {
        return keeps_own_layer(b, label, n, rule);
      },
      [limit](const ClusterBuilder&, std::uint32_t, std::span<const NeighbourDiff> n) {
        return is_enclosed(n, limit);
      }};
  return ClusterBuilder(std::move(s.image), s.join_diagonals, s.pixels_per_step, s.transparent_key,
                        std::move(predicates));
}

// The result of step is ignored; the loop ends only when the builder leaves phase 1.
inline void run_scan(ClusterBuilder& builder) {
  while (builder.phase() == 1) builder.step();
}

constexpr PixelColor WHITE{255, 255, 255, 255};
constexpr PixelColor BLACK{0, 0, 0, 255};

}  // namespace pictaro::trace::testing
