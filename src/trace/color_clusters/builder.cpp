#include "trace/color_clusters/builder.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "trace/clusters/clusters.h"
#include "trace/color_clusters/container.h"

namespace pictaro::trace {

ClusterBuilder::ClusterBuilder(ColorRaster image, bool join_diagonals,
                               std::uint32_t pixels_per_step, PixelColor transparent_key,
                               ClusterPredicates predicates)
    : width_(static_cast<std::uint32_t>(image.width)),
      height_(static_cast<std::uint32_t>(image.height)),
      pixel_count_(static_cast<std::uint32_t>(image.bytes.size() / 4)),
      store_(std::move(image.bytes), static_cast<std::uint32_t>(image.width)),
      pixel_labels_(pixel_count_),
      join_diagonals_(join_diagonals),
      // A step that scans nothing would never finish the scan.
      pixels_per_step_(std::max<std::uint32_t>(pixels_per_step, 1)),
      key_(transparent_key),
      key_set_(transparent_key != PixelColor{}),
      predicates_(std::move(predicates)) {
  assert(predicates_.color_distance && predicates_.keeps_own_layer && predicates_.is_enclosed);
  cursor_group_ = groups_.end();
}

bool ClusterBuilder::step() {
  switch (phase_) {
    case 1:
      scan_step();
      return false;
    case 2:
      merge_step();
      return false;
    default:
      return true;
  }
}

ClusterContainer ClusterBuilder::finish() && {
  assert(phase_ == 3);
  return ClusterContainer{std::move(store_), std::move(pixel_labels_), std::move(output_order_),
                          width_, height_};
}

std::vector<AreaCount> ClusterBuilder::area_histogram() const {
  std::vector<AreaCount> result;
  result.reserve(groups_.size());
  for (const auto& [area, group] : groups_) result.push_back(AreaCount{area, group.count});
  return result;
}

void ClusterBuilder::absorb(std::uint32_t from, std::uint32_t to) {
  store_.for_each_pixel(from, [&](std::uint32_t p) { pixel_labels_[p] = to; });
  store_.link(from, to);
  store_.clear(from);
}

void ClusterBuilder::scan_step() {
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{phase_cursor_} + pixels_per_step_, pixel_count_);
  for (std::uint64_t i = phase_cursor_; i < end; ++i) scan_pixel(static_cast<std::uint32_t>(i));
  const std::uint64_t next = std::uint64_t{phase_cursor_} + pixels_per_step_;
  if (next < pixel_count_) {
    phase_cursor_ = static_cast<std::uint32_t>(next);
    // A pixel is compared with those above it and to its left only: the rows before the one
    // above the next pixel are never read again.
    const std::uint32_t row = phase_cursor_ / width_;
    if (row >= 1) store_.release_colors_before((row - 1) * width_);
    return;
  }
  end_scan();
}

void ClusterBuilder::scan_pixel(std::uint32_t i) {
  const std::uint32_t x = i % width_;
  const std::uint32_t y = i / width_;
  const bool has_up = y > 0;
  const bool has_left = x > 0;
  const bool has_upleft = has_up && has_left;
  const PixelColor c = store_.color_at(i);
  const PixelColor up = has_up ? store_.color_at(i - width_) : PixelColor{};
  const PixelColor left = has_left ? store_.color_at(i - 1) : PixelColor{};
  const PixelColor upleft = has_upleft ? store_.color_at(i - width_ - 1) : PixelColor{};
  std::uint32_t u = has_up ? pixel_labels_[i - width_] : 0;
  std::uint32_t l = has_left ? pixel_labels_[i - 1] : 0;
  // Read before any bridging below, like the labels above and to the left.
  const std::uint32_t d = has_upleft ? pixel_labels_[i - width_ - 1] : 0;
  const ColorMatch& match = predicates_.colors_match;

  // The pixel may bridge the cluster above and the one to the left.
  if (l != u && has_up && has_left && match(left, up) &&
      (join_diagonals_ || (match(c, left) && match(c, up)))) {
    if (store_.area(u) < store_.area(l)) {
      absorb(u, l);
      u = l;
    } else {
      absorb(l, u);
      // The newest slot, just emptied, goes to the next new cluster.
      if (l == next_label_ - 1 && store_.slot_count() == next_label_) next_label_ = l;
      l = u;
    }
  }

  if (key_set_ && c == key_) return;

  std::uint32_t label = 0;
  bool joins = true;
  if (has_up && match(c, up) && has_upleft && match(c, upleft)) {
    label = u;
  } else if (has_left && match(c, left) && has_upleft && match(c, upleft)) {
    label = l;
  } else if (join_diagonals_ && has_upleft && match(c, upleft)) {
    label = d;
    // The bridging above may have emptied the upper-left pixel's old slot and handed it to the
    // next new cluster; joining it then would let that cluster overwrite this pixel. Taking the
    // slot back from the next new cluster keeps every labelled pixel in its cluster.
    if (label == next_label_ && store_.area(label) == 0) next_label_ = label + 1;
  } else {
    joins = false;
  }

  if (!joins) {
    label = next_label_;
    next_label_ += 1;
    store_.open(label, i);
  } else {
    store_.add_pixel(label, i);
  }
  pixel_labels_[i] = label;
}

void ClusterBuilder::end_scan() {
  store_.release_colors();
  // Own sums start equal to the sums: the store derives them from the layers folded in later.
  const std::uint32_t slots = store_.slot_count();
  means_.assign(slots, PixelColor{});
  for (std::uint32_t label = 0; label < slots; ++label) {
    const std::uint64_t area = store_.area(label);
    if (area == 0) continue;
    add_to_group(area, label);
    means_[label] = store_.mean(label);
  }
  phase_ = 2;
  phase_cursor_ = 0;
  cursor_group_ = groups_.begin();
}

void ClusterBuilder::add_to_group(std::uint64_t area, std::uint32_t label) {
  AreaGroup& group = groups_[area];
  group.count += 1;
  group.labels.push_back(label);
}

bool ClusterBuilder::reads_box(std::uint32_t label) const {
  // A settled layer's pixels carry its target's label: only its chain finds them.
  if (label == 0 || store_.area(label) == 0 || pixel_labels_[store_.first_pixel(label)] != label) {
    return false;
  }
  const PixelRect box = store_.bounds(label);
  const std::uint64_t box_area =
      std::uint64_t(box.right - box.left) * std::uint64_t(box.bottom - box.top);
  return store_.area(label) * DENSE_BOX_RATIO >= box_area;
}

const std::vector<std::uint32_t>& ClusterBuilder::find_neighbours(std::uint32_t label) const {
  std::vector<std::uint32_t>& found = found_;
  found.clear();
  if (store_.area(label) == 0) return found;
  const std::uint32_t own = pixel_labels_[store_.first_pixel(label)];
  const std::uint32_t w = width_;
  const std::uint64_t last_row_start = std::uint64_t{pixel_count_} - w;
  std::uint32_t previous = 0;
  const auto note = [&](std::uint32_t n) {
    // Runs of the same neighbour are common along an edge; skip them before the sort.
    if (n != 0 && n != own && n != previous) {
      found.push_back(n);
      previous = n;
    }
  };
  const auto look_around = [&](std::uint32_t p) {
    const std::uint32_t x = p % w;
    if (p >= w) note(pixel_labels_[p - w]);
    if (p < last_row_start) note(pixel_labels_[p + w]);
    if (x != 0) note(pixel_labels_[p - 1]);
    if (x + 1 != w) note(pixel_labels_[p + 1]);
  };
  if (reads_box(label)) {
    // A cluster that fills much of its box: read its box row by row, in memory order, instead
    // of following its chain across the picture. The set of labels found is the same.
    for_each_box_member(label, look_around);
  } else {
    store_.for_each_pixel(label, look_around);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::uint32_t ClusterBuilder::boundary_pixel_count(std::uint32_t label) const {
  // Label 0 is shared with key pixels that belong to no cluster, so its membership cannot be
  // read from the labels; it is folded at most once, so the plain mask costs little.
  if (label == 0) {
    return static_cast<std::uint32_t>(boundary_pixels(cluster_bit_image(store_, 0, true)).size());
  }

  // Every other cluster in play holds exactly the pixels labelled with it, so membership is a
  // label lookup, and only the cluster's own pixels are visited instead of its whole box.
  if (excluded_.size() * 64 < pixel_count_) excluded_.assign((pixel_count_ + 63) / 64, 0);
  const auto mark = [&](std::uint32_t p, bool on) {
    const std::uint64_t bit = std::uint64_t{1} << (p & 63);
    if (on) {
      excluded_[p >> 6] |= bit;
    } else {
      excluded_[p >> 6] &= ~bit;
    }
  };
  const auto excluded = [&](std::uint32_t p) { return (excluded_[p >> 6] >> (p & 63)) & 1u; };
  store_.for_each_enclosed_pixel(label, [&](std::uint32_t p) { mark(p, true); });
  const auto member = [&](std::uint32_t p) { return pixel_labels_[p] == label && !excluded(p); };

  const PixelRect box = store_.bounds(label);
  const std::uint32_t w = width_;
  std::uint32_t count = 0;
  const auto count_pixel = [&](std::uint32_t p) {
    if (excluded(p)) return;
    const auto x = static_cast<std::int32_t>(p % w);
    const auto y = static_cast<std::int32_t>(p / w);
    const bool on_box_edge =
        x == box.left || x + 1 == box.right || y == box.top || y + 1 == box.bottom;
    if (on_box_edge || !member(p - 1) || !member(p + 1) || !member(p - w) || !member(p + w)) {
      ++count;
    }
  };
  if (reads_box(label)) {
    for_each_box_member(label, count_pixel);
  } else {
    store_.for_each_pixel(label, count_pixel);
  }
  store_.for_each_enclosed_pixel(label, [&](std::uint32_t p) { mark(p, false); });
  return count;
}

void ClusterBuilder::merge_into(std::uint32_t from, std::uint32_t to, bool layered, bool enclosed) {
  if (!layered) {
    // The target's fill takes in everything the dissolved cluster's fill stood for.
    store_.dissolve_layers(from, to);
    absorb(from, to);
    return;
  }
  // A layer keeps its pixels, sums and bounds for its own shape, while the target's shape
  // grows to cover it. No pixel is labelled with the layer any more, so it is never anyone's
  // neighbour again.
  store_.for_each_pixel(from, [&](std::uint32_t p) { pixel_labels_[p] = to; });
  if (enclosed) store_.add_enclosed(from, to);
  store_.add_layer(from, to);
  store_.link(from, to);
}

}  // namespace pictaro::trace
