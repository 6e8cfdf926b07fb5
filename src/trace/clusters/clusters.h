#pragma once

// 4-connected pixel clusters of a one-bit mask.

#include <cstdint>
#include <vector>

#include "trace/pixels/bit_image.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

// A cluster cut out into a mask of its own bounding box; origin is the box's top-left pixel.
struct ClusterMask {
  BitImage mask;
  GridPoint origin;
};

// What the tracer needs of a cluster without holding its points: any one of its pixels, its
// area and its bounds.
struct ClusterSummary {
  GridPoint seed;
  std::uint64_t area = 0;
  PixelRect bounds;
};

// Every cluster, found run by run without a label per pixel, in label-slot order: the order in
// which a pixel-by-pixel labelling (rows top to bottom, a new label for a pixel with no on
// neighbour above or to the left, the smaller of two meeting clusters moved into the larger,
// the left one on a tie, and the most recent label reused once emptied) leaves its labels. The
// binary pipeline writes its shapes in this order.
std::vector<ClusterSummary> scan_clusters(const BitImage& image);

// The mask of the cluster of image that holds summary.seed, cut to summary.bounds.
ClusterMask fill_cluster(const BitImage& image, const ClusterSummary& summary);

// On pixels with at least one side neighbour off or outside, in row-major order.
std::vector<GridPoint> boundary_pixels(const BitImage& image);

// Area at least speckle * speckle; speckle 0 or 1 keeps everything.
bool passes_speckle(std::uint64_t area, std::uint64_t speckle);

}  // namespace pictaro::trace
