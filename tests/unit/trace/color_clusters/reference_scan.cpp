/*
 * Labels a picture's pixels into colour clusters in one raster-order pass, looking only at the
 * already visited up, left and up-left neighbours. When the up and left clusters match each other
 * they are joined through absorb, which moves pixels, sums and bounds and relabels. Slot 0 is
 * never handed out, so label 0 marks key-coloured pixels. The pass ends by copying sums into
 * own_sums and building an ascending area histogram of non-empty clusters.
 */
#include "reference_scan.h"

#include <map>

namespace pictaro::trace::testing {

void absorb(std::vector<ColorCluster>& clusters, std::vector<std::uint32_t>& labels,
            std::uint32_t from, std::uint32_t to) {
  // The source's pixels are appended after the target's in their own order; the source is left
  // empty with reset sums and bounds, and neither own_sums changes.
  ColorCluster& source = clusters[from];
  ColorCluster& target = clusters[to];
  for (const std::uint32_t p : source.pixels) labels[p] = to;
  target.pixels.insert(target.pixels.end(), source.pixels.begin(), source.pixels.end());
  source.pixels.clear();
  target.sums += source.sums;
  target.bounds.unite(source.bounds);
  source.bounds = PixelRect{};
  source.sums = ChannelSums{};
}

ReferenceScan reference_scan(const ColorRaster& picture, ColorMatch match, bool join_diagonals,
                             PixelColor key) {
  ReferenceScan s;
  s.width = static_cast<std::uint32_t>(picture.width);
  s.bytes.assign(picture.bytes.begin(), picture.bytes.end());
  s.clusters.resize(1);
  s.key_set = key != PixelColor{};
  const std::uint64_t width = picture.width;
  const std::uint64_t count = picture.width * picture.height;
  s.labels.assign(count, 0);
  // Yields false above the top row or left of column 0, which is how missing neighbours are told
  // apart.
  const auto colour = [&](std::int64_t x, std::int64_t y, PixelColor& out) {
    if (x < 0 || y < 0) return false;
    out = picture.pixel(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
    return true;
  };
  const auto label_at = [&](std::int64_t x, std::int64_t y) {
    return s.labels[static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)];
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto x = static_cast<std::int64_t>(i % width);
    const auto y = static_cast<std::int64_t>(i / width);
    PixelColor c, up, left, upleft;
    colour(x, y, c);
    const bool has_up = colour(x, y - 1, up);
    const bool has_left = colour(x - 1, y, left);
    const bool has_upleft = colour(x - 1, y - 1, upleft);
    std::uint32_t u = y > 0 ? label_at(x, y - 1) : 0;
    std::uint32_t l = x > 0 ? label_at(x - 1, y) : 0;
    const std::uint32_t d = x > 0 && y > 0 ? label_at(x - 1, y - 1) : 0;
    // Without diagonal joining, the current pixel must match both sides to bridge them. Equal
    // sizes absorb left into up: in a 2×2 picture of one colour, pixel 3 folds cluster 3 into
    // cluster 2.
    if (l != u && has_up && has_left && match(left, up) &&
        (join_diagonals || (match(c, left) && match(c, up)))) {
      if (s.clusters[u].pixels.size() < s.clusters[l].pixels.size()) {
        absorb(s.clusters, s.labels, u, l);
        u = l;
      } else {
        absorb(s.clusters, s.labels, l, u);
        // When the emptied left slot is the newest, next_label steps back so the next new cluster
        // reuses it; in the 2×2 case next_label goes from 4 to 3.
        if (l == s.next_label - 1 && s.clusters.size() == s.next_label) s.next_label = l;
        l = u;
      }
    }
    // The join above still runs for a key pixel, but the pixel itself joins no cluster and keeps
    // label 0.
    if (s.key_set && c == key) continue;
    std::uint32_t label;
    if (has_up && match(c, up) && has_upleft && match(c, upleft)) {
      label = u;
    } else if (has_left && match(c, left) && has_upleft && match(c, upleft)) {
      label = l;
    } else if (join_diagonals && has_upleft && match(c, upleft)) {
      label = d;
      // A slot emptied by the join above and handed on is taken back rather than let the
      // next new cluster discard this pixel.
      if (label == s.next_label && s.clusters[label].pixels.empty()) s.next_label = label + 1;
    } else {
      label = s.next_label++;
      // A reused slot is reset to a fresh cluster before taking its first pixel.
      if (label < s.clusters.size()) {
        s.clusters[label] = ColorCluster{};
      } else {
        s.clusters.emplace_back();
      }
    }
    s.labels[i] = label;
    s.clusters[label].add_pixel(static_cast<std::uint32_t>(i), static_cast<std::int32_t>(x),
                                static_cast<std::int32_t>(y), c);
  }
  std::map<std::uint64_t, std::uint64_t> areas;
  for (ColorCluster& cluster : s.clusters) {
    cluster.own_sums = cluster.sums;
    if (!cluster.pixels.empty()) areas[cluster.pixels.size()] += 1;
  }
  for (const auto& [area, n] : areas) s.histogram.push_back(AreaCount{area, n});
  return s;
}

}  // namespace pictaro::trace::testing
