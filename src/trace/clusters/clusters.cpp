#include "trace/clusters/clusters.h"

#include <limits>

namespace pictaro::trace {

std::vector<GridPoint> boundary_pixels(const BitImage& image) {
  std::vector<GridPoint> out;
  const std::uint64_t w = image.width();
  const std::uint64_t h = image.height();
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (!image.bit_at(x, y)) continue;
      const bool interior = x > 0 && x + 1 < w && y > 0 && y + 1 < h && image.bit_at(x - 1, y) &&
                            image.bit_at(x + 1, y) && image.bit_at(x, y - 1) &&
                            image.bit_at(x, y + 1);
      if (!interior)
        out.push_back(GridPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  return out;
}

bool passes_speckle(std::uint64_t area, std::uint64_t speckle) {
  // A square that does not fit in 64 bits is larger than any cluster; saturate instead of
  // letting the product wrap round to a small limit.
  if (speckle > std::numeric_limits<std::uint32_t>::max()) return false;
  return area >= speckle * speckle;
}

}  // namespace pictaro::trace
