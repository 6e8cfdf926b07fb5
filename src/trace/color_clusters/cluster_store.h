#pragma once

// Compact storage of the colour clusters of one clustering run.
//
// A photograph starts the run with one cluster for most of its pixels, so a record with its
// own pixel list per cluster would cost far more than the picture itself. Here a cluster's
// pixels are a chain through one link per pixel: joining two clusters links the end of one
// chain to the start of the other, which keeps every pixel in the order it joined. A cluster
// of a single pixel is just that pixel's index in its label slot; only larger clusters get a
// record with their bounds and channel sums.
//
// Chains only ever grow at their end, so a cluster that settles as a layer of its own and is
// then linked into its neighbour's chain still finds its pixels as the `area` links that start
// at its first pixel.
//
// The picture's colours are read only while the scan passes over them: the scan hands the rows
// it has left behind back to the system and drops the rest when it ends, and a single-pixel
// cluster keeps its colour beside its slot. At 60 megapixels the colours are as large as the
// pixel labels or the chain links, so the three are never held whole at once.

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "imaging/pixel_buffer.h"
#include "trace/color_clusters/cluster.h"
#include "trace/pixels/color.h"
#include "trace/pixels/point.h"

namespace pictaro::trace {

class ClusterStore {
 public:
  ClusterStore() = default;
  // Takes the picture's RGBA bytes; one empty slot (label 0) to begin with.
  ClusterStore(imaging::PixelVector<std::uint8_t> bytes, std::uint32_t width);

  std::uint32_t width() const { return width_; }
  std::uint32_t pixel_count() const { return static_cast<std::uint32_t>(next_.size()); }
  std::uint32_t slot_count() const { return static_cast<std::uint32_t>(slots_.size()); }

  // The colour of a pixel whose colour has not been released yet.
  PixelColor color_at(std::uint32_t pixel) const {
    const std::uint8_t* p = bytes_.data() + std::size_t{pixel} * 4;
    return PixelColor{p[0], p[1], p[2], p[3]};
  }

  std::uint64_t area(std::uint32_t label) const {
    const std::uint32_t slot = slots_[label];
    if (slot == EMPTY) return 0;
    if (slot & SINGLE) return 1;
    return records_[slot].area;
  }

  // The cluster must have at least one pixel.
  std::uint32_t first_pixel(std::uint32_t label) const {
    const std::uint32_t slot = slots_[label];
    return (slot & SINGLE) ? (slot & ~SINGLE) : records_[slot].head;
  }

  ChannelSums sums(std::uint32_t label) const;
  PixelRect bounds(std::uint32_t label) const;
  PixelColor mean(std::uint32_t label) const;

  // What the cluster's own fill stands for: its sums without those of the clusters layered
  // onto it (layers keep their own colour).
  ChannelSums own_sums(std::uint32_t label) const;

  // Visits the cluster's pixels in the order they joined (until the visitor returns false, if
  // it returns a bool).
  template <class Visit>
  void for_each_pixel(std::uint32_t label, Visit visit) const {
    const std::uint32_t slot = slots_[label];
    if (slot == EMPTY) return;
    if (slot & SINGLE) {
      visit(slot & ~SINGLE);
      return;
    }
    walk(records_[slot].head, records_[slot].area, visit);
  }

  // Visits the pixels of the enclosed layers folded onto the cluster, in the order they were
  // folded.
  template <class Visit>
  void for_each_enclosed_pixel(std::uint32_t label, Visit visit) const {
    const auto found = enclosed_.find(label);
    if (found == enclosed_.end()) return;
    for (const Chain& chain : found->second) walk(chain.head, chain.area, visit);
  }

  // The cluster written out as a plain record (pixels, enclosed pixels, bounds, sums, own sums).
  // Slots emptied by a join come out empty.
  ColorCluster cluster(std::uint32_t label) const;

  // A new cluster holding only `pixel`, in slot `label` (at most one past the last slot),
  // replacing whatever the slot held. The pixel's colour must not have been released.
  void open(std::uint32_t label, std::uint32_t pixel);

  // Adds one pixel at the end of the cluster's chain. The pixel's colour must not have been
  // released.
  void add_pixel(std::uint32_t label, std::uint32_t pixel);

  // The colours of the pixels before `pixel` are read no more; their memory may go back to the
  // system.
  void release_colors_before(std::uint32_t pixel);
  // No pixel's colour is read any more.
  void release_colors();

  // Links the pixels of `from` after those of `to` and adds its sums and bounds to `to`.
  // `from` itself is left as it was; empty it with clear() unless it lives on as a layer.
  void link(std::uint32_t from, std::uint32_t to);

  // The slot keeps its place with no pixels.
  void clear(std::uint32_t label);

  // Bookkeeping of the merge phase: `to` takes the layered sums of dissolved `from`, or the
  // sums of `from`, which stays a layer; and remembers an enclosed layer's pixels.
  void dissolve_layers(std::uint32_t from, std::uint32_t to);
  void add_layer(std::uint32_t layer, std::uint32_t to);
  void add_enclosed(std::uint32_t layer, std::uint32_t to);

 private:
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
  static constexpr std::uint32_t SINGLE = 0x80000000u;

  struct Record {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t area = 0;
    PixelRect bounds;
    std::uint64_t r = 0;
    std::uint64_t g = 0;
    std::uint64_t b = 0;
    std::uint64_t a = 0;
  };

  struct Chain {
    std::uint32_t head = 0;
    std::uint32_t area = 0;
  };

  // A visitor that returns a bool ends the walk by returning false.
  template <class Visit>
  void walk(std::uint32_t pixel, std::uint32_t count, Visit visit) const {
    for (std::uint32_t k = 0; k < count; ++k) {
      if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::uint32_t>, bool>) {
        if (!visit(pixel)) return;
      } else {
        visit(pixel);
      }
      pixel = next_[pixel];
    }
  }

  GridPoint point_of(std::uint32_t pixel) const {
    return GridPoint{static_cast<std::int32_t>(pixel % width_),
                     static_cast<std::int32_t>(pixel / width_)};
  }

  // The record of a cluster, made from its single pixel first if needed.
  Record& record_of(std::uint32_t label);
  std::uint32_t add_record(const Record& record);
  void release(std::uint32_t slot);
  Chain chain_of(std::uint32_t label) const;

  // Released pages are given back in pieces of at least this size, not row by row.
  static constexpr std::size_t RELEASE_STEP = std::size_t{4} << 20;

  imaging::PixelVector<std::uint8_t> bytes_;
  std::size_t released_bytes_ = 0;  // bytes_ before this offset may have been released
  std::uint32_t width_ = 0;
  // Per pixel: the next pixel of its cluster's chain, set when the pixel joins one. Its pages
  // are first touched as the scan reaches them, while those of the colours already passed go.
  imaging::PixelVector<std::uint32_t> next_;
  imaging::PixelVector<std::uint32_t>
      slots_;  // per label: EMPTY, SINGLE | pixel, or a record index
  // Per label: the colour of the pixel it was opened with, the whole colour of a single-pixel
  // cluster.
  imaging::PixelVector<PixelColor> opening_colors_;
  imaging::PixelVector<Record> records_;
  std::vector<std::uint32_t> free_records_;
  // Only clusters that received layers have entries here; few do.
  std::unordered_map<std::uint32_t, ChannelSums> layered_sums_;
  std::unordered_map<std::uint32_t, std::vector<Chain>> enclosed_;
};

}  // namespace pictaro::trace
