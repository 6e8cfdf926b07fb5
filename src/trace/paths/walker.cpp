/*
 * Traces the outline of the shape holding the mask's first on pixel along pixel edges. find_start
 * takes the lowest set bit, in row-major order, as the starting corner. Walker then moves one edge
 * at a time, taking the first direction in its order that is allowed and does not step straight
 * back. Only the corners where the direction changes enter the path. The walk ends on returning to
 * the start, or fails once its steps pass walk_step_limit.
 */
#include "trace/paths/walker.h"

#include <algorithm>

namespace pictaro::trace {

namespace {

constexpr std::uint64_t MIN_WALK_STEPS = 1'000'000;
constexpr const char* STUCK_MESSAGE =
    "STUCK: shape should be broken down first without diagonally connected component";

struct Step {
  std::int32_t dx;
  std::int32_t dy;
};

constexpr Step NORTH{0, -1};
constexpr Step EAST{1, 0};
constexpr Step SOUTH{0, 1};
constexpr Step WEST{-1, 0};

class Walker {
 public:
  Walker(const BitImage& mask, bool clockwise, GridPoint start)
      : mask_(mask),
        w_(static_cast<std::int64_t>(mask.width())),
        h_(static_cast<std::int64_t>(mask.height())),
        start_(start),
        current_(start),
        previous_(start),
        before_previous_(start) {
    // The order also decides between several allowed edges, as where two on pixels touch only at a
    // corner: clockwise tries north first, otherwise west.
    if (clockwise) {
      order_[0] = NORTH, order_[1] = EAST, order_[2] = SOUTH, order_[3] = WEST;
    } else {
      order_[0] = WEST, order_[1] = SOUTH, order_[2] = EAST, order_[3] = NORTH;
    }
  }

  pictaro::Result<GridPath> walk(std::uint64_t limit) {
    GridPath path;
    path.push_back(start_);
    while (!(current_ == start_ && steps_ != 0)) {
      bool moved = false;
      Step last{0, 0};
      while (true) {
        const Step* step = candidate();
        if (step == nullptr) return pictaro::fail("no way to go?");
        // A change of direction ends the run without taking that step, so only corners are pushed:
        // a 2 by 1 block gives (0,0), (2,0), (2,1), (0,1), (0,0).
        if (moved && (step->dx != last.dx || step->dy != last.dy)) break;
        before_previous_ = previous_;
        previous_ = current_;
        current_ = GridPoint{current_.x + step->dx, current_.y + step->dy};
        ++steps_;
        last = *step;
        moved = true;
      }
      if (steps_ > limit) return pictaro::fail(STUCK_MESSAGE);
      path.push_back(current_);
    }
    return path;
  }

 private:
  // Pixels outside the mask count as off, so edges along the image border can be walked.
  bool on(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < w_ && y < h_ &&
           mask_.bit(static_cast<std::uint64_t>(y * w_ + x));
  }

  // A step is allowed when the two pixels on either side of the edge it runs along differ.
  bool allowed(Step s) const {
    const std::int64_t x = current_.x;
    const std::int64_t y = current_.y;
    if (s.dy < 0) return on(x - 1, y - 1) != on(x, y - 1);
    if (s.dx > 0) return on(x, y - 1) != on(x, y);
    if (s.dy > 0) return on(x - 1, y) != on(x, y);
    return on(x - 1, y - 1) != on(x - 1, y);
  }

  const Step* candidate() const {
    for (const Step& s : order_) {
      const GridPoint target{current_.x + s.dx, current_.y + s.dy};
      if (target == previous_ || target == before_previous_) continue;
      if (allowed(s)) return &s;
    }
    return nullptr;
  }

  const BitImage& mask_;
  std::int64_t w_;
  std::int64_t h_;
  Step order_[4];
  GridPoint start_;
  GridPoint current_;
  GridPoint previous_;
  GridPoint before_previous_;
  std::uint64_t steps_ = 0;
};

bool find_start(const BitImage& mask, GridPoint& start) {
  const std::vector<std::uint64_t>& words = mask.words();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == 0) continue;
    // The lowest set bit of the first nonzero word is the first on pixel in row order, so every
    // pixel above its row is off.
    const std::uint64_t index = i * 64 + static_cast<std::uint64_t>(__builtin_ctzll(words[i]));
    start = GridPoint{static_cast<std::int32_t>(index % mask.width()),
                      static_cast<std::int32_t>(index / mask.width())};
    return true;
  }
  return false;
}

}  // namespace

std::uint64_t walk_step_limit(const BitImage& mask) {
  const std::uint64_t w = mask.width();
  const std::uint64_t h = mask.height();
  // Horizontal edges w * (h + 1) plus vertical edges (w + 1) * h: a 3 by 2 mask has 9 + 8 = 17, so
  // the floor decides.
  return std::max(MIN_WALK_STEPS, w * (h + 1) + (w + 1) * h);
}

pictaro::Result<GridPath> walk_outline(const BitImage& mask, bool clockwise) {
  GridPoint start;
  // The width test keeps find_start from taking a remainder by zero.
  if (mask.width() == 0 || !find_start(mask, start)) return GridPath{};
  return Walker(mask, clockwise, start).walk(walk_step_limit(mask));
}

}  // namespace pictaro::trace
