// Cluster extraction by runs of on pixels. It makes the same decisions as the pixel-by-pixel
// extraction (which clusters merge, which one survives, which slot it keeps) but only at the
// pixels where something can happen: the first pixel of a run and the first pixel of each run
// above that it touches. Pixels of a row refer to clusters through ids joined in a union-find,
// so nothing is relabelled when clusters merge.

#include <cstddef>
#include <limits>
#include <vector>

#include "trace/clusters/clusters.h"

namespace pictaro::trace {

namespace {

struct Run {
  std::int64_t start;
  std::int64_t end;  // exclusive
  std::uint32_t id;
};

struct Slot {
  std::uint64_t area;
  PixelRect bounds;
  GridPoint seed;
  std::uint32_t root;
};

class RunScan {
 public:
  explicit RunScan(const BitImage& image) : image_(image) {}

  std::vector<ClusterSummary> run() {
    const std::uint64_t width = image_.width();
    std::vector<Run> above;
    std::vector<Run> row;
    for (std::uint64_t y = 0; y < image_.height(); ++y) {
      row.clear();
      y_ = static_cast<std::int32_t>(y);
      std::size_t u = 0;  // first run above that may still touch the current run
      image_.for_each_run(y * width, width, [&](std::uint64_t s64, std::uint64_t e64) {
        const auto s = static_cast<std::int64_t>(s64);
        const auto e = static_cast<std::int64_t>(e64);
        while (u < above.size() && above[u].end <= s) ++u;
        row.push_back(Run{s, e, scan_run(s, e, above, u)});
      });
      above.swap(row);
    }
    std::vector<ClusterSummary> out;
    for (const Slot& slot : slots_) {
      if (slot.area != 0) out.push_back(ClusterSummary{slot.seed, slot.area, slot.bounds});
    }
    return out;
  }

 private:
  std::uint32_t find(std::uint32_t id) {
    std::uint32_t root = id;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[id] != root) {
      const std::uint32_t next = parent_[id];
      parent_[id] = root;
      id = next;
    }
    return root;
  }

  std::uint32_t slot_of(std::uint32_t id) { return slot_of_root_[find(id)]; }

  // Adds pixels [from, to) of the current row to a slot.
  void add_pixels(std::uint32_t slot, std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    Slot& s = slots_[slot];
    s.area += static_cast<std::uint64_t>(to - from);
    s.bounds.add_pixel(static_cast<std::int32_t>(from), y_);
    s.bounds.add_pixel(static_cast<std::int32_t>(to - 1), y_);
  }

  std::uint32_t open(std::int64_t x) {
    const std::uint32_t id = static_cast<std::uint32_t>(parent_.size());
    parent_.push_back(id);
    const GridPoint p{static_cast<std::int32_t>(x), y_};
    const Slot fresh{1, PixelRect{p.x, p.y, p.x + 1, p.y + 1}, p, id};
    const std::uint32_t slot = counter_;
    if (counter_ < slots_.size()) {
      slots_[counter_] = fresh;
    } else {
      slots_.push_back(fresh);
    }
    slot_of_root_.push_back(slot);
    ++counter_;
    return slot;
  }

  // The same rule as the pixel scan: the left cluster moves into the upper one unless it is
  // strictly larger, and an emptied most recent slot is handed to the next new cluster.
  std::uint32_t merge(std::uint32_t left, std::uint32_t upper) {
    if (slots_[left].area <= slots_[upper].area) {
      absorb(left, upper);
      if (left + 1 == counter_ && counter_ == slots_.size()) counter_ = left;
      return upper;
    }
    absorb(upper, left);
    return left;
  }

  void absorb(std::uint32_t from, std::uint32_t into) {
    Slot& source = slots_[from];
    Slot& target = slots_[into];
    target.area += source.area;
    target.bounds.unite(source.bounds);
    parent_[source.root] = target.root;
    source.area = 0;
  }

  // Labels the run [s, e) of the current row; returns the id its pixels refer to.
  std::uint32_t scan_run(std::int64_t s, std::int64_t e, const std::vector<Run>& above,
                         std::size_t u) {
    std::uint32_t current;
    std::int64_t next;  // first pixel of the run not yet added
    if (u < above.size() && above[u].start <= s) {
      current = slot_of(above[u].id);
      add_pixels(current, s, s + 1);
    } else {
      current = open(s);
    }
    next = s + 1;
    for (; u < above.size() && above[u].start < e; ++u) {
      const std::int64_t x = above[u].start > s ? above[u].start : s + 1;
      if (x >= e || x >= above[u].end) continue;
      const std::uint32_t upper = slot_of(above[u].id);
      if (upper == current) continue;
      // Everything left of x joins before the merge decision, as it would pixel by pixel.
      add_pixels(current, next, x);
      next = x;
      current = merge(current, upper);
    }
    add_pixels(current, next, e);
    return slots_[current].root;
  }

  const BitImage& image_;
  std::int32_t y_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> slot_of_root_;
  std::uint32_t counter_ = 0;
};

}  // namespace

std::vector<ClusterSummary> scan_clusters(const BitImage& image) {
  if (image.width() == 0 || image.height() == 0) return {};
  return RunScan(image).run();
}

ClusterMask fill_cluster(const BitImage& image, const ClusterSummary& summary) {
  const PixelRect& b = summary.bounds;
  const std::uint64_t w = static_cast<std::uint64_t>(b.right - b.left);
  const std::uint64_t h = static_cast<std::uint64_t>(b.bottom - b.top);
  ClusterMask out{BitImage(w, h), GridPoint{b.left, b.top}};
  const std::uint64_t image_width = image.width();
  const std::uint64_t left_edge = static_cast<std::uint64_t>(b.left);
  const auto image_index = [&](std::uint64_t x, std::uint64_t y) {
    return (y + static_cast<std::uint64_t>(b.top)) * image_width + x + left_edge;
  };
  // Run fill: a maximal run of on pixels in a row belongs wholly to one cluster, so each run is
  // filled once and seeds the runs it touches above and below. The mask marks filled runs.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stack{
      {static_cast<std::uint64_t>(summary.seed.x - b.left),
       static_cast<std::uint64_t>(summary.seed.y - b.top)}};
  while (!stack.empty()) {
    const auto [sx, y] = stack.back();
    stack.pop_back();
    if (out.mask.bit(y * w + sx)) continue;
    const std::uint64_t at = image_index(sx, y);
    const std::uint64_t row_start = image_index(0, y);
    const std::uint64_t left = image.run_start(at, row_start) - row_start;
    const std::uint64_t right = image.run_end(at, row_start + w) - row_start;
    out.mask.set_range(y * w + left, y * w + right);
    for (const std::uint64_t ny : {y - 1, y + 1}) {
      if (ny >= h) continue;  // also catches y - 1 wrapping below 0
      image.for_each_run(image_index(left, ny), right - left, [&](std::uint64_t s, std::uint64_t) {
        if (!out.mask.bit(ny * w + left + s)) stack.push_back({left + s, ny});
      });
    }
  }
  return out;
}

}  // namespace pictaro::trace
