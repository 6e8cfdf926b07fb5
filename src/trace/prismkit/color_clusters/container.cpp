#include "trace/prismkit/color_clusters/container.h"

namespace prismkit {

BitImage cluster_bit_image(const ColorCluster& cluster, std::uint32_t image_width,
                           bool remove_enclosed) {
  const PixelRect& box = cluster.bounds;
  BitImage mask(static_cast<std::uint64_t>(box.right - box.left),
                static_cast<std::uint64_t>(box.bottom - box.top));
  const auto place = [&](std::uint32_t p, bool on) {
    const std::int64_t x = p % image_width;
    const std::int64_t y = p / image_width;
    mask.set_bit(static_cast<std::uint64_t>(x - box.left), static_cast<std::uint64_t>(y - box.top),
                 on);
  };
  for (const std::uint32_t p : cluster.pixels) place(p, true);
  if (remove_enclosed) {
    for (const std::uint32_t p : cluster.enclosed_pixels) place(p, false);
  }
  return mask;
}

}  // namespace prismkit
