#include "trace/color_clusters/container.h"

#include <vector>

#include "trace/clusters/clusters.h"

namespace pictaro::trace {
namespace {

// About a millisecond of walking a scattered chain.
constexpr std::uint32_t PIXELS_PER_STOP_CHECK = 1u << 16;

}  // namespace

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

BitImage cluster_bit_image(const ClusterStore& clusters, std::uint32_t label, bool remove_enclosed,
                           const JobControl* control) {
  const PixelRect box = clusters.bounds(label);
  BitImage mask(static_cast<std::uint64_t>(box.right - box.left),
                static_cast<std::uint64_t>(box.bottom - box.top));
  // Pixel indices stay below 2^31, so the row and column come from a 32-bit division, which
  // costs far less than a 64-bit one on every pixel of the chain.
  const std::uint32_t image_width = clusters.width();
  const std::uint64_t mask_width = mask.width();
  const std::uint32_t offset =
      static_cast<std::uint32_t>(box.top) * image_width + static_cast<std::uint32_t>(box.left);
  const auto index = [&](std::uint32_t p) {
    const std::uint32_t relative = p - offset;  // within the box, so never below 0 per axis
    return std::uint64_t{relative / image_width} * mask_width + relative % image_width;
  };
  std::uint32_t until_check = PIXELS_PER_STOP_CHECK;
  const auto keep_going = [&] {
    if (--until_check != 0) return true;
    until_check = PIXELS_PER_STOP_CHECK;
    return !is_cancelled(control);
  };
  clusters.for_each_pixel(label, [&](std::uint32_t p) {
    mask.set(index(p), true);
    return keep_going();
  });
  if (remove_enclosed && !is_cancelled(control)) {
    clusters.for_each_enclosed_pixel(label, [&](std::uint32_t p) {
      mask.set(index(p), false);
      return keep_going();
    });
  }
  return mask;
}

bool is_single_piece(const BitImage& mask) {
  // Run by run rather than pixel by pixel: a cluster mask is mostly long runs.
  return scan_clusters(mask).size() == 1;
}

}  // namespace pictaro::trace
