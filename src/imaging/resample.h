#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace pictaro::imaging {

struct FittedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Scales (w, h) by min(box_w / w, box_h / h) in double precision; each side is rounded half
// away from zero and raised to 1. The ratio may exceed 1.
FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                      std::uint32_t box_height);

// Integer area-averaging thumbnail scaling; interpolates where a run holds no whole source
// pixel (enlargement). Keeps layout, depth and colour profile.
Image thumbnail(const Image& image, std::uint32_t width, std::uint32_t height);

// Separable Lanczos-3 resampling, vertical pass first, in floating point; the result is
// rounded and clamped back to the source's layout and depth; the colour profile comes along.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace pictaro::imaging
