#pragma once

// A deliberately plain merge phase, written straight from the rules with none of the builder's
// shortcuts: every area entry rescans the whole cluster list, neighbours go through a set, and
// the boundary count walks a mask of the cluster's full bounding box. Tests hold the real
// builder to exactly its results.

#include <cstdint>
#include <vector>

#include "reference_scan.h"
#include "trace/color_clusters/builder.h"

namespace pictaro::trace::testing {

struct ReferenceRule {
  std::uint64_t layer_min_area = 0;
  std::uint64_t layer_max_area = 0;
  std::int32_t layer_contrast = 0;
  std::uint64_t enclosed_neighbour_limit = 1;
};

struct ReferenceResult {
  std::vector<ColorCluster> clusters;
  std::vector<std::uint32_t> pixel_labels;
  std::vector<std::uint32_t> output_order;
};

// Merges a copy of the state a plain scan left.
ReferenceResult reference_merge(const ReferenceScan& scanned, const ReferenceRule& rule);

}  // namespace pictaro::trace::testing
