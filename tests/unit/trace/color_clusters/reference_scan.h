#pragma once

// A deliberately plain scan phase, written straight from the rules: one record with its own
// pixel list per cluster, a cluster list that only grows, and joins that copy pixel lists.
// Tests hold the builder's compact scan to exactly its results.

#include <cstdint>
#include <vector>

#include "trace/color_clusters/builder.h"
#include "trace/pixels/color.h"

namespace pictaro::trace::testing {

struct ReferenceScan {
  std::uint32_t width = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<ColorCluster> clusters;
  std::vector<std::uint32_t> labels;
  std::vector<AreaCount> histogram;
  std::uint32_t next_label = 1;
  bool key_set = false;
};

// Moves cluster `from`'s pixels, sums and bounds into cluster `to`, relabelling its pixels.
void absorb(std::vector<ColorCluster>& clusters, std::vector<std::uint32_t>& labels,
            std::uint32_t from, std::uint32_t to);

ReferenceScan reference_scan(const ColorRaster& picture, ColorMatch match, bool join_diagonals,
                             PixelColor key);

}  // namespace pictaro::trace::testing
