#pragma once

// One clustering run from start to end, and the rules that decide whether a folded cluster
// stays a layer of its own.

#include <cstdint>
#include <span>

#include "common/job_control.h"
#include "common/result.h"
#include "trace/color_clusters/builder.h"
#include "trace/color_clusters/container.h"
#include "trace/pixels/color.h"

namespace pictaro::trace {

struct ClusterRunSettings {
  ColorRaster image;  // taken over by the run
  bool join_diagonals = false;
  std::uint32_t pixels_per_step = 0;
  std::uint64_t layer_min_area = 0;  // a layer must be larger than this
  std::uint64_t layer_max_area = 0;  // and smaller than this
  std::int32_t is_same_color_a = 0;  // right shift before channels are compared; below 8
  std::int32_t same_color_tolerance = 0;
  std::int32_t layer_contrast = 0;  // a layer's nearest neighbour must be further than this
  std::uint64_t enclosed_neighbour_limit = 0;
  PixelColor transparent_key;  // all zero: no key
  // Checked and told of progress between steps; none runs the steps to the end.
  JobControl* control = nullptr;
};

struct LayerRule {
  std::uint64_t layer_min_area = 0;
  std::uint64_t layer_max_area = 0;
  std::int32_t layer_contrast = 0;
};

// Large enough, small enough, compact enough (fewer boundary pixels than pixels) and far
// enough in colour from its nearest neighbour.
bool keeps_own_layer(const ClusterBuilder& builder, std::uint32_t label,
                     std::span<const NeighbourDiff> neighbours, const LayerRule& rule);

// At most `limit` neighbours.
bool is_enclosed(std::span<const NeighbourDiff> neighbours, std::uint64_t limit);

// Runs a builder to completion, or until the control is cancelled ("Stopped."). A shift of 8 or
// more is a caller's mistake and is refused.
pictaro::Result<ClusterContainer> build_clusters(ClusterRunSettings settings);

}  // namespace pictaro::trace
