#pragma once

// The plain, pixel-by-pixel labelling of a mask's 4-connected clusters that the tracer's run
// scan (scan_clusters, fill_cluster) is held to: slow and memory-hungry, but easy to check by
// reading.

#include <cstdint>
#include <vector>

#include "trace/clusters/clusters.h"
#include "trace/pixels/bit_image.h"
#include "trace/pixels/point.h"

namespace pictaro::trace::testing {

struct PixelCluster {
  std::vector<GridPoint> points;  // every pixel once; the order means nothing
  PixelRect bounds;

  std::uint64_t area() const { return points.size(); }
};

// Every cluster with all its points, in label-slot order.
std::vector<PixelCluster> extract_clusters(const BitImage& image);

// The mask built from the cluster's points, cut to its bounds.
ClusterMask to_mask(const PixelCluster& cluster);

}  // namespace pictaro::trace::testing
