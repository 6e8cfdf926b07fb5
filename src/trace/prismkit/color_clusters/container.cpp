/*
 * Builds one-bit masks of a cluster's pixels cut to the cluster's bounding box, and tests whether
 * such a mask is one 4-connected piece. Both mask builders set every cluster pixel first and only
 * then clear enclosed pixels, so an enclosed pixel ends clear even if it is also listed among the
 * cluster's pixels.
 */
#include "trace/prismkit/color_clusters/container.h"

#include <vector>

namespace prismkit {

// Pixel numbers count row-major across the whole image; each is split into x and y, then shifted
// by the box's left and top edge.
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

BitImage cluster_bit_image(const ClusterStore& clusters, std::uint32_t label, bool remove_enclosed) {
  const PixelRect box = clusters.bounds(label);
  BitImage mask(static_cast<std::uint64_t>(box.right - box.left),
                static_cast<std::uint64_t>(box.bottom - box.top));
  const std::uint64_t image_width = clusters.width();
  const std::uint64_t mask_width = mask.width();
  const std::uint64_t offset =
      static_cast<std::uint64_t>(box.top) * image_width + static_cast<std::uint64_t>(box.left);
  // Subtracting the box's first pixel avoids per-axis division; e.g. image width 10, box left 2,
  // top 1 gives offset 12, so pixel 35 (x 5, y 3) has relative 23, which is row 2, column 3 of the
  // mask.
  const auto index = [&](std::uint32_t p) {
    const std::uint64_t relative = p - offset;  // within the box, so never below 0 per axis
    return (relative / image_width) * mask_width + relative % image_width;
  };
  clusters.for_each_pixel(label, [&](std::uint32_t p) { mask.set(index(p), true); });
  if (remove_enclosed) {
    clusters.for_each_enclosed_pixel(label, [&](std::uint32_t p) { mask.set(index(p), false); });
  }
  return mask;
}

// Returns false for an empty mask; connection is through side neighbours only, so diagonal contact
// does not join pieces.
bool is_single_piece(const BitImage& mask) {
  const std::uint64_t w = mask.width();
  const std::uint64_t h = mask.height();
  const std::vector<std::uint64_t>& words = mask.words();
  std::uint64_t on = 0;
  std::uint64_t first = 0;
  // Scanning words from last to first leaves `first` at the lowest set bit; the count relies on
  // bits past valid_bits being clear.
  for (std::uint64_t k = words.size(); k-- > 0;) {
    if (words[k] != 0) first = k * 64 + static_cast<std::uint64_t>(__builtin_ctzll(words[k]));
    on += static_cast<std::uint64_t>(__builtin_popcountll(words[k]));
  }
  if (on == 0) return false;

  // Flood from the first on pixel; the mask is one piece when the flood reaches every on pixel.
  std::vector<std::uint64_t> seen(words.size(), 0);
  const auto visit = [&](std::uint64_t i) {
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if ((words[i >> 6] & bit) == 0 || (seen[i >> 6] & bit) != 0) return false;
    seen[i >> 6] |= bit;
    return true;
  };
  std::vector<std::uint64_t> stack{first};
  visit(first);
  std::uint64_t reached = 1;
  while (!stack.empty()) {
    const std::uint64_t i = stack.back();
    stack.pop_back();
    const std::uint64_t x = i % w;
    const std::uint64_t y = i / w;
    // A neighbour off the mask is replaced by `i` itself, which the `n != i` test then skips.
    const std::uint64_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
                                   y + 1 < h ? i + w : i};
    for (const std::uint64_t n : next) {
      if (n != i && visit(n)) {
        stack.push_back(n);
        ++reached;
      }
    }
  }
  return reached == on;
}

}  // namespace prismkit
