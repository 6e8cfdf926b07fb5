// The merge phase of the cluster builder: clusters are visited area group by area group, from
// the smallest, and each one is folded into its nearest neighbour.

#include <algorithm>
#include <cassert>
#include <iterator>

#include "trace/color_clusters/builder.h"

namespace pictaro::trace {

void sort_neighbours(std::vector<NeighbourDiff>& neighbours) {
  // With labels of 65535 and more the label can outweigh a whole distance step; the key then
  // decides alone, and equal keys keep their ascending label order.
  const auto key = [](const NeighbourDiff& d) {
    return std::int64_t{d.distance} * 65535 + std::int64_t{d.label};
  };
  const auto before = [&](const NeighbourDiff& a, const NeighbourDiff& b) {
    return key(a) < key(b);
  };
  // Most clusters have a handful of neighbours: an insertion sort, stable like the merge sort,
  // spares the merge sort's scratch buffer, which it allocates on every call.
  constexpr std::size_t SHORT_LIST = 32;
  if (neighbours.size() > SHORT_LIST) {
    std::stable_sort(neighbours.begin(), neighbours.end(), before);
    return;
  }
  for (std::size_t i = 1; i < neighbours.size(); ++i) {
    const NeighbourDiff moving = neighbours[i];
    std::size_t j = i;
    // Strictly before: equal keys never pass each other.
    for (; j > 0 && before(moving, neighbours[j - 1]); --j) neighbours[j] = neighbours[j - 1];
    neighbours[j] = moving;
  }
}

void ClusterBuilder::merge_step() {
  // Early steps stay short; later ones take more groups as the cursor advances.
  std::uint64_t budget = std::max<std::uint64_t>(phase_cursor_ / 16, 1);
  for (; budget > 0; --budget) {
    if (groups_.empty()) {
      phase_ = 3;
      return;
    }
    const AreaGroups::iterator group = cursor_group_;
    if (group->second.count != 0) settle_area_group(group);
    if (phase_ == 3) return;  // stopped part-way through the group
    std::vector<std::uint32_t>().swap(group->second.labels);
    ++phase_cursor_;
    ++cursor_group_;
    if (cursor_group_ == groups_.end()) {
      phase_ = 3;
      phase_cursor_ = 0;
      return;
    }
  }
}

void ClusterBuilder::settle_area_group(AreaGroups::iterator group) {
  const std::uint64_t area = group->first;
  // A group lists every cluster that reached its area, in the order they reached it; some
  // have grown past it since. No cluster can reach this area while the group is being settled
  // (targets only grow past it), so visiting the listed ones in ascending label order and
  // skipping those whose area has changed meets exactly the clusters a scan of all labels
  // would meet, in the same order.
  std::vector<std::uint32_t> labels = std::move(group->second.labels);
  // The first groups are listed in slot order already.
  if (!std::is_sorted(labels.begin(), labels.end())) std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::size_t visited = 0;
  for (const std::uint32_t label : labels) {
    // The first groups of a noisy picture hold millions of clusters: a stop request is looked
    // at within the group too. A stopped run is abandoned, so the half-settled group is never
    // read again.
    if (++visited % STOP_CHECK_CLUSTERS == 0 && is_cancelled(stop_)) {
      phase_ = 3;
      return;
    }
    if (store_.area(label) != area) continue;
    settle_cluster(label, std::next(group) == groups_.end());
  }
}

void ClusterBuilder::settle_cluster(std::uint32_t label, bool last_group) {
  const PixelColor color = means_[label];
  const std::vector<std::uint32_t>& around = find_neighbours(label);
  if (around.empty()) {
    // A cluster alone in its connected area is a root: it settles here when nothing larger
    // remains to hold it, or when key pixels cut the picture into islands.
    if (last_group || key_set_) output_order_.push_back(label);
    return;
  }

  std::vector<NeighbourDiff>& neighbours = diffs_;
  neighbours.clear();
  for (const std::uint32_t n : around) {
    neighbours.push_back(NeighbourDiff{n, predicates_.color_distance(color, means_[n])});
  }
  sort_neighbours(neighbours);
  const std::uint32_t target = neighbours.front().label;
  const bool layered = predicates_.keeps_own_layer(*this, label, neighbours);
  const bool enclosed = predicates_.is_enclosed(*this, label, neighbours);
  if (layered) output_order_.push_back(label);

  const auto old_group = groups_.find(store_.area(target));
  assert(old_group != groups_.end() && old_group->second.count > 0);
  old_group->second.count -= 1;
  merge_into(label, target, layered, enclosed);
  means_[target] = store_.mean(target);
  add_to_group(store_.area(target), target);
}

}  // namespace pictaro::trace
