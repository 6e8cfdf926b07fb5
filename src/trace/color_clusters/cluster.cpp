/*
 * Turns channel totals into a floored mean colour, and measures colour difference as the summed
 * gaps of the RGB channels.
 */
#include "trace/color_clusters/cluster.h"

#include <cstdlib>

namespace pictaro::trace {

PixelColor mean_color(const ChannelSums& sums) {
  // Division truncates: an r sum of 511 over a count of 2 gives 255.
  return PixelColor{static_cast<std::uint8_t>(sums.r / sums.count),
                    static_cast<std::uint8_t>(sums.g / sums.count),
                    static_cast<std::uint8_t>(sums.b / sums.count),
                    static_cast<std::uint8_t>(sums.a / sums.count)};
}

std::int32_t color_distance(PixelColor a, PixelColor b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace pictaro::trace
