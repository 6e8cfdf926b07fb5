#pragma once

// 4-connected pixel clusters of a one-bit mask.

#include <cstdint>
#include <vector>

#include "trace/pixels/bit_image.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

struct PixelCluster {
  std::vector<GridPoint> points;  // every pixel once; the order means nothing
  PixelRect bounds;

  std::uint64_t area() const { return points.size(); }
};

// In label-slot order; the binary pipeline writes its shapes in this order.
using ClusterList = std::vector<PixelCluster>;

// A cluster cut out into a mask of its own bounding box; origin is the box's top-left pixel.
struct ClusterMask {
  BitImage mask;
  GridPoint origin;
};

// Every cluster with all its points, labelled pixel by pixel. The tracer itself uses
// scan_clusters and fill_cluster below; this plain form, with to_mask, is the reference the tests
// hold them to. Labels are 32-bit, so no picture the application admits can run out of them.
ClusterList extract_clusters(const BitImage& image);

// What the tracer needs of a cluster without holding its points: any one of its pixels, its
// area and its bounds.
struct ClusterSummary {
  GridPoint seed;
  std::uint64_t area = 0;
  PixelRect bounds;
};

// The clusters of extract_clusters, in the same order with the same areas and bounds, found
// run by run instead of pixel by pixel and without a label per pixel.
std::vector<ClusterSummary> scan_clusters(const BitImage& image);

// The mask of the cluster of image that holds summary.seed, cut to summary.bounds.
ClusterMask fill_cluster(const BitImage& image, const ClusterSummary& summary);

// The reference for fill_cluster: the mask built from the cluster's points.
ClusterMask to_mask(const PixelCluster& cluster);

// On pixels with at least one side neighbour off or outside, in row-major order.
std::vector<GridPoint> boundary_pixels(const BitImage& image);

// Area at least speckle * speckle; speckle 0 or 1 keeps everything.
bool passes_speckle(std::uint64_t area, std::uint64_t speckle);

}  // namespace pictaro::trace
