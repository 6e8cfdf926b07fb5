#include "reference_clusters.h"

#include <utility>

namespace pictaro::trace::testing {

namespace {

// Working state of one extraction. Labels are 32-bit: a picture cannot have more clusters than
// pixels, and the largest admitted picture has far fewer than 2^32 of them.
class Extraction {
 public:
  explicit Extraction(const BitImage& image)
      : image_(image), width_(image.width()), labels_(image.width() * image.height(), 0) {}

  std::vector<PixelCluster> run() {
    const std::uint64_t height = image_.height();
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint64_t row = y * width_;
      for (std::uint64_t x = 0; x < width_; ++x) {
        const std::uint64_t i = row + x;
        if (!image_.bit(i)) continue;
        const bool up = y > 0 && image_.bit(i - width_);
        const bool left = x > 0 && image_.bit(i - 1);
        const GridPoint p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        if (!up && !left) {
          open_cluster(i, p);
          continue;
        }
        std::uint32_t label;
        if (up && left) {
          const std::uint32_t upper = labels_[i - width_];
          const std::uint32_t lefter = labels_[i - 1];
          label = upper == lefter ? upper : merge(lefter, upper);
        } else {
          label = up ? labels_[i - width_] : labels_[i - 1];
        }
        labels_[i] = label;
        slots_[label].points.push_back(p);
        slots_[label].bounds.add_pixel(p.x, p.y);
      }
    }
    std::vector<PixelCluster> out;
    for (PixelCluster& slot : slots_) {
      if (!slot.points.empty()) out.push_back(std::move(slot));
    }
    return out;
  }

 private:
  // Returns the label that survives. Ties move the left cluster, which also bounds the work:
  // every point moves into a cluster at least as large as its own.
  std::uint32_t merge(std::uint32_t left, std::uint32_t upper) {
    if (slots_[left].points.size() <= slots_[upper].points.size()) {
      absorb(left, upper);
      // The most recent label, emptied at once, is handed to the next new cluster.
      if (left + 1 == counter_ && counter_ == slots_.size()) counter_ = left;
      return upper;
    }
    absorb(upper, left);
    return left;
  }

  void absorb(std::uint32_t from, std::uint32_t into) {
    PixelCluster& source = slots_[from];
    PixelCluster& target = slots_[into];
    for (const GridPoint& q : source.points) {
      labels_[static_cast<std::uint64_t>(q.y) * width_ + static_cast<std::uint64_t>(q.x)] = into;
    }
    target.points.insert(target.points.end(), source.points.begin(), source.points.end());
    target.bounds.unite(source.bounds);
    std::vector<GridPoint>().swap(source.points);
  }

  void open_cluster(std::uint64_t index, GridPoint p) {
    PixelCluster fresh;
    fresh.points.push_back(p);
    fresh.bounds = PixelRect{p.x, p.y, p.x + 1, p.y + 1};
    if (counter_ < slots_.size()) {
      slots_[counter_] = std::move(fresh);
    } else {
      slots_.push_back(std::move(fresh));
    }
    labels_[index] = counter_;
    ++counter_;
  }

  const BitImage& image_;
  std::uint64_t width_;
  std::vector<std::uint32_t> labels_;
  std::vector<PixelCluster> slots_;
  std::uint32_t counter_ = 0;
};

}  // namespace

std::vector<PixelCluster> extract_clusters(const BitImage& image) {
  if (image.width() == 0 || image.height() == 0) return {};
  return Extraction(image).run();
}

ClusterMask to_mask(const PixelCluster& cluster) {
  const PixelRect& b = cluster.bounds;
  ClusterMask out{BitImage(static_cast<std::uint64_t>(b.right - b.left),
                           static_cast<std::uint64_t>(b.bottom - b.top)),
                  GridPoint{b.left, b.top}};
  for (const GridPoint& p : cluster.points) {
    out.mask.set_bit(static_cast<std::uint64_t>(p.x - b.left),
                     static_cast<std::uint64_t>(p.y - b.top), true);
  }
  return out;
}

}  // namespace pictaro::trace::testing
