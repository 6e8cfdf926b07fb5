/*
 * Replays the merge phase on a copy of a scan result. reference_merge walks the area histogram
 * from the smallest area, and visit handles each cluster of that exact area in label order. visit
 * finds the clusters touching it across a side and takes the one of nearest mean colour as target.
 * It then decides layering and enclosure, merges through merge_into and recounts the histogram.
 * All helpers read and write one shared State.
 */
#include "reference_merge.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "reference_scan.h"
#include "trace/color_clusters/container.h"

namespace pictaro::trace::testing {
namespace {

// Histogram entries stay sorted by ascending area; output lists cluster indices in the order they
// are emitted.
struct State {
  std::uint32_t width = 0;
  std::vector<ColorCluster> clusters;
  std::vector<std::uint32_t> labels;
  std::vector<AreaCount> histogram;
  std::vector<std::uint32_t> output;
  bool key_set = false;
};

// Returns distinct side-touching labels in ascending order, skipping 0 and k's own label. The own
// label is read from k's first pixel, so k must not be empty. For the last-row test, 12 pixels of
// width 4 give a last row of 12 / 4 - 1 = 2.
std::vector<std::uint32_t> neighbours_of(const State& s, std::uint32_t k) {
  const ColorCluster& cluster = s.clusters[k];
  const std::uint32_t own = s.labels[cluster.pixels.front()];
  const std::uint64_t n = s.labels.size();
  const std::uint32_t w = s.width;
  std::set<std::uint32_t> found;
  const auto note = [&](std::uint64_t q) {
    const std::uint32_t l = s.labels[q];
    if (l != 0 && l != own) found.insert(l);
  };
  for (const std::uint32_t p : cluster.pixels) {
    if (p >= w) note(p - w);
    if (p / w != (n / w) - 1) note(p + std::uint64_t{w});
    if (p % w != 0) note(p - 1);
    if (p % w != w - 1) note(p + 1);
  }
  return {found.begin(), found.end()};
}

// Counts set pixels that lie on the mask's frame or lack a set side neighbour; a count below the
// area means at least one pixel is interior.
std::uint32_t boundary_count(const State& s, std::uint32_t k) {
  const BitImage mask = cluster_bit_image(s.clusters[k], s.width, true);
  const std::uint64_t w = mask.width();
  const std::uint64_t h = mask.height();
  std::uint32_t count = 0;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (!mask.bit_at(x, y)) continue;
      const bool interior = x > 0 && x + 1 < w && y > 0 && y + 1 < h && mask.bit_at(x - 1, y) &&
                            mask.bit_at(x + 1, y) && mask.bit_at(x, y - 1) && mask.bit_at(x, y + 1);
      if (!interior) ++count;
    }
  }
  return count;
}

// In the layered case f's pixels, sums and bounds are restored after absorb, so f keeps its own
// record while t takes the labels and a copy of f's pixels. own_sums are added only when not
// layered.
void merge_into(State& s, std::uint32_t f, std::uint32_t t, bool layered, bool enclosed) {
  if (!layered) {
    s.clusters[t].own_sums += s.clusters[f].own_sums;
    absorb(s.clusters, s.labels, f, t);
    return;
  }
  const std::vector<std::uint32_t> pixels = s.clusters[f].pixels;
  const ChannelSums sums = s.clusters[f].sums;
  const PixelRect bounds = s.clusters[f].bounds;
  absorb(s.clusters, s.labels, f, t);
  s.clusters[f].pixels = pixels;
  s.clusters[f].sums = sums;
  s.clusters[f].bounds = bounds;
  if (enclosed) {
    auto& list = s.clusters[t].enclosed_pixels;
    list.insert(list.end(), pixels.begin(), pixels.end());
  }
}

// Index of the first entry whose area is not below the given one, or the size if there is none;
// this needs the histogram sorted by area.
std::size_t find_area(const State& s, std::uint64_t area) {
  const auto it = std::lower_bound(s.histogram.begin(), s.histogram.end(), area,
                                   [](const AreaCount& e, std::uint64_t a) { return e.area < a; });
  return static_cast<std::size_t>(it - s.histogram.begin());
}

void visit(State& s, std::uint32_t k, std::size_t cursor, const ReferenceRule& rule) {
  const PixelColor c = mean_color(s.clusters[k].sums);
  std::vector<NeighbourDiff> n;
  for (const std::uint32_t l : neighbours_of(s, k)) {
    n.push_back(NeighbourDiff{l, color_distance(c, mean_color(s.clusters[l].sums))});
  }
  if (n.empty()) {
    // With no neighbour there is nothing to merge into; the cluster is emitted only at the last
    // histogram entry or when a key colour was set.
    if (cursor == s.histogram.size() - 1 || s.key_set) s.output.push_back(k);
    return;
  }
  // Nearest colour first, ties going to the lower label: distance 3 with label 2 gives 196607,
  // ahead of label 7 at 196612.
  std::stable_sort(n.begin(), n.end(), [](const NeighbourDiff& a, const NeighbourDiff& b) {
    return std::int64_t{a.distance} * 65535 + a.label < std::int64_t{b.distance} * 65535 + b.label;
  });
  const std::uint32_t t = n.front().label;
  const std::uint64_t area = s.clusters[k].pixels.size();
  bool layered = rule.layer_min_area < area && area < rule.layer_max_area;
  // A nonzero minimum also demands at least one interior pixel.
  if (layered && rule.layer_min_area != 0) layered = boundary_count(s, k) < area;
  layered = layered && n.front().distance > rule.layer_contrast;
  const bool enclosed = n.size() <= rule.enclosed_neighbour_limit;
  if (layered) s.output.push_back(k);

  // The target's current area must already have an entry. Its count drops before the merge and the
  // grown area is counted after, inserted at its sorted place if new.
  std::size_t at = find_area(s, s.clusters[t].pixels.size());
  if (at == s.histogram.size() || s.histogram[at].area != s.clusters[t].pixels.size()) {
    throw std::logic_error("target area missing from the histogram");
  }
  s.histogram[at].count -= 1;
  merge_into(s, k, t, layered, enclosed);
  const std::uint64_t grown = s.clusters[t].pixels.size();
  at = find_area(s, grown);
  if (at < s.histogram.size() && s.histogram[at].area == grown) {
    s.histogram[at].count += 1;
  } else {
    s.histogram.insert(s.histogram.begin() + static_cast<std::ptrdiff_t>(at), AreaCount{grown, 1});
  }
}

}  // namespace

ReferenceResult reference_merge(const ReferenceScan& scanned, const ReferenceRule& rule) {
  State s;
  s.width = scanned.width;
  s.clusters = scanned.clusters;
  s.labels = scanned.labels;
  s.histogram = scanned.histogram;
  s.key_set = scanned.key_set;
  std::size_t cursor = 0;
  while (!s.histogram.empty()) {
    // The entry is copied because visit may insert into the histogram and reallocate it; the check
    // below uses the current size since visits can lengthen it.
    const AreaCount entry = s.histogram[cursor];
    if (entry.count != 0) {
      const std::size_t n = s.clusters.size();
      for (std::uint32_t k = 0; k < n; ++k) {
        if (s.clusters[k].pixels.size() == entry.area) visit(s, k, cursor, rule);
      }
    }
    cursor += 1;
    if (cursor == s.histogram.size()) break;
  }
  return ReferenceResult{std::move(s.clusters), std::move(s.labels), std::move(s.output)};
}

}  // namespace pictaro::trace::testing
