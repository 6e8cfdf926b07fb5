#pragma once

// The clustering state machine. Phase 1 scans the picture into small clusters of matching
// colour; phase 2 folds clusters into their nearest neighbours, smallest area first, and records
// the order in which they settle. Both phases run in bounded steps so a caller may interleave
// other work between them.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "common/job_control.h"
#include "imaging/pixel_buffer.h"
#include "trace/color_clusters/cluster.h"
#include "trace/color_clusters/cluster_store.h"
#include "trace/pixels/color.h"

namespace pictaro::trace {

class ClusterBuilder;
struct ClusterContainer;

// One neighbour of a cluster and the distance between the two clusters' mean colours.
struct NeighbourDiff {
  std::uint32_t label = 0;
  std::int32_t distance = 0;

  friend bool operator==(const NeighbourDiff&, const NeighbourDiff&) = default;
};

// Asked about the cluster with the given label before it is folded; the neighbour list is
// sorted nearest first and never empty.
using LayerPredicate = std::function<bool(const ClusterBuilder&, std::uint32_t label,
                                          std::span<const NeighbourDiff> neighbours)>;

struct ClusterPredicates {
  ColorMatch colors_match;
  std::int32_t (*color_distance)(PixelColor, PixelColor) = nullptr;
  LayerPredicate keeps_own_layer;
  LayerPredicate is_enclosed;
};

struct AreaCount {
  std::uint64_t area = 0;
  std::uint64_t count = 0;

  friend bool operator==(const AreaCount&, const AreaCount&) = default;
};

class ClusterBuilder {
 public:
  // The raster is taken over. Every predicate must be given.
  ClusterBuilder(ColorRaster image, bool join_diagonals, std::uint32_t pixels_per_step,
                 PixelColor transparent_key, ClusterPredicates predicates);

  // One bounded piece of work; true only once the run is complete (called in phase 3).
  bool step();

  // A run that is stopped ends its current step early and reports itself complete; its result
  // is then unfinished, and the caller, who asked for the stop, discards it.
  void watch_for_stop(const JobControl* control) { stop_ = control; }

  // Hands the result over; only valid in phase 3.
  ClusterContainer finish() &&;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t phase() const { return phase_; }
  std::uint32_t phase_cursor() const { return phase_cursor_; }
  std::uint32_t next_label() const { return next_label_; }
  // Area groups the merge phase walks (its cursor counts those done).
  std::size_t area_group_count() const { return groups_.size(); }
  bool key_set() const { return key_set_; }
  // Length of the cluster list, emptied slots included.
  std::uint32_t slot_count() const { return store_.slot_count(); }
  std::uint64_t area(std::uint32_t label) const { return store_.area(label); }
  // The cluster as a plain record; emptied slots come out empty.
  ColorCluster cluster(std::uint32_t label) const { return store_.cluster(label); }
  const ClusterStore& store() const { return store_; }
  // A copy of every pixel's label, for tests to compare.
  std::vector<std::uint32_t> pixel_labels() const {
    return {pixel_labels_.begin(), pixel_labels_.end()};
  }
  const std::vector<std::uint32_t>& output_order() const { return output_order_; }
  // Area groups sorted by area, as the merge phase sees them right now.
  std::vector<AreaCount> area_histogram() const;

  // Pixels of the cluster (its enclosed layers taken out) that touch its bounding box or a
  // pixel outside it.
  std::uint32_t boundary_pixel_count(std::uint32_t label) const;

  // Moves every pixel of `from` into `to` (the smaller into the larger, in both phases). The
  // slot of `from` is left empty.
  void absorb(std::uint32_t from, std::uint32_t to);

  // Folds `from` into `to`: dissolved (colour included in the target's fill) or kept as a
  // layer of its own drawn over the target.
  void merge_into(std::uint32_t from, std::uint32_t to, bool layered, bool enclosed);

 private:
  // The clusters of one area, with the labels that reached that area (possibly since moved on).
  struct AreaGroup {
    std::uint64_t count = 0;
    std::vector<std::uint32_t> labels;
  };
  using AreaGroups = std::map<std::uint64_t, AreaGroup>;

  // A cluster in play (other than 0) holds exactly the pixels labelled with it. When it covers
  // at least 1 / DENSE_BOX_RATIO of its bounding box, its pixels are found faster by reading
  // the labels of the box in memory order than by following its chain.
  static constexpr std::uint64_t DENSE_BOX_RATIO = 4;
  bool reads_box(std::uint32_t label) const;
  template <class Visit>
  void for_each_box_member(std::uint32_t label, Visit visit) const {
    const PixelRect box = store_.bounds(label);
    for (std::int32_t y = box.top; y < box.bottom; ++y) {
      const std::uint32_t row = static_cast<std::uint32_t>(y) * width_;
      const std::uint32_t end = row + static_cast<std::uint32_t>(box.right);
      for (std::uint32_t p = row + static_cast<std::uint32_t>(box.left); p < end; ++p) {
        if (pixel_labels_[p] == label) visit(p);
      }
    }
  }

  // Labels of the clusters sharing a side with the cluster, ascending, without 0 and itself, in
  // a list the builder reuses.
  const std::vector<std::uint32_t>& find_neighbours(std::uint32_t label) const;
  void scan_step();
  void scan_pixel(std::uint32_t i);
  void end_scan();
  void merge_step();
  void settle_area_group(AreaGroups::iterator group);
  void settle_cluster(std::uint32_t label, bool last_group);
  void add_to_group(std::uint64_t area, std::uint32_t label);

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t pixel_count_ = 0;
  ClusterStore store_;
  imaging::PixelVector<std::uint32_t> pixel_labels_;  // zeroed by the allocator
  std::vector<std::uint32_t> output_order_;
  std::uint32_t phase_ = 1;
  std::uint32_t phase_cursor_ = 0;
  std::uint32_t next_label_ = 1;

  static constexpr std::size_t STOP_CHECK_CLUSTERS = 4096;
  const JobControl* stop_ = nullptr;

  bool join_diagonals_ = false;
  std::uint32_t pixels_per_step_ = 1;
  PixelColor key_;
  bool key_set_ = false;
  ClusterPredicates predicates_;

  // The merge phase finds the clusters of an area through their group instead of rescanning
  // every cluster for every area, and walks the groups in a map so new areas slot in cheaply.
  AreaGroups groups_;
  AreaGroups::iterator cursor_group_;

  // Scratch marks for the pixels left out of a boundary count; all clear between calls.
  mutable std::vector<std::uint64_t> excluded_;
  // Mean colour of every cluster in play during the merge phase, kept up to date as clusters
  // grow: neighbour distances read one small array instead of two scattered records.
  std::vector<PixelColor> means_;
  // Scratch list of the neighbour search, kept to spare an allocation per cluster.
  mutable std::vector<std::uint32_t> found_;
  std::vector<NeighbourDiff> diffs_;
};

// Nearest first: ascending by distance * 65535 + label in 64-bit arithmetic, stable, so equal
// distances go to the lower label while labels stay below 65535.
void sort_neighbours(std::vector<NeighbourDiff>& neighbours);

}  // namespace pictaro::trace
