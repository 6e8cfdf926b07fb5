#pragma once

// The finished result of a clustering run, and the one-bit mask of a single cluster.

#include <cstdint>
#include <span>
#include <vector>

#include "common/job_control.h"
#include "imaging/pixel_buffer.h"
#include "trace/color_clusters/cluster.h"
#include "trace/color_clusters/cluster_store.h"
#include "trace/pixels/bit_image.h"

namespace pictaro::trace {

struct ClusterContainer {
  ClusterStore clusters;  // every cluster slot and the pixel chains
  imaging::PixelVector<std::uint32_t> pixel_labels;
  std::vector<std::uint32_t> output_order;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The cluster as a plain record; emptied slots come out empty.
  ColorCluster cluster(std::uint32_t label) const { return clusters.cluster(label); }
};

// Read-only access to a container; what the tracer reads from.
struct ContainerView {
  explicit ContainerView(const ClusterContainer& container)
      : clusters(container.clusters),
        pixel_labels(container.pixel_labels),
        output_order(container.output_order),
        width(container.width),
        height(container.height) {}

  const ClusterStore& clusters;
  std::span<const std::uint32_t> pixel_labels;
  std::span<const std::uint32_t> output_order;
  std::uint32_t width;
  std::uint32_t height;
};

// A mask of the cluster's bounding box with its pixels on; with remove_enclosed the pixels of
// enclosed layers are switched off again.
BitImage cluster_bit_image(const ColorCluster& cluster, std::uint32_t image_width,
                           bool remove_enclosed);

// The same mask for the cluster with the given label, read from the store's pixel chains. The
// background of a large noisy picture is a chain of millions of pixels in no useful order:
// with a control, the walk gives up part-way once it is cancelled, and the caller, which must
// look at the control afterwards, drops the unfinished mask.
BitImage cluster_bit_image(const ClusterStore& clusters, std::uint32_t label, bool remove_enclosed,
                           const JobControl* control = nullptr);

// True when the on pixels of the mask form one 4-connected piece (false when none is on).
// Most cluster masks are a single piece; knowing it lets the tracer outline the mask as it is
// instead of cutting it into pieces first, which costs a label and a point per pixel.
bool is_single_piece(const BitImage& mask);

}  // namespace pictaro::trace
