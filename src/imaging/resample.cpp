// fit_within and the area-averaging thumbnail scaler.

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/resample.h"
#include "imaging/sample_dispatch.h"

namespace pictaro::imaging {

FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                      std::uint32_t box_height) {
  // A zero side cannot be scaled; it only takes part through the other side's ratio.
  double ratio = std::numeric_limits<double>::infinity();
  if (width != 0) ratio = std::min(ratio, double(box_width) / double(width));
  if (height != 0) ratio = std::min(ratio, double(box_height) / double(height));
  if (std::isinf(ratio)) return {1, 1};
  const auto scale = [ratio](std::uint32_t side) {
    const double scaled = std::round(double(side) * ratio);
    if (scaled < 1.0) return std::uint32_t{1};
    if (scaled >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(scaled);
  };
  return {scale(width), scale(height)};
}

namespace {

// How one output pixel along an axis draws on the source: the `count` pixels from `first`,
// weighted w0 for the first and w1 for each later one, the sum divided by `divisor`.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t w0 = 1;
  std::uint32_t w1 = 1;
  std::uint64_t divisor = 1;
};

// Fixed-point unit of the interpolation weights used where a run is empty.
constexpr std::uint32_t FRACTION_ONE = 4096;

// The source is cut into as many runs of whole pixels as there are outputs; each output is the
// plain mean of its run. When enlarging, some runs are empty: those outputs are interpolated
// linearly between the two source pixels nearest to the output pixel's centre.
std::vector<Tap> plan_axis(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> taps(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const std::uint64_t lo = std::uint64_t{i} * source / target;
    const std::uint64_t hi = (std::uint64_t{i} + 1) * source / target;
    Tap& tap = taps[i];
    if (hi > lo) {
      tap.first = static_cast<std::uint32_t>(lo);
      tap.count = static_cast<std::uint32_t>(hi - lo);
      tap.divisor = hi - lo;
      continue;
    }
    const double centre = (double(i) + 0.5) * double(source) / double(target) - 0.5;
    const double clamped = std::clamp(centre, 0.0, double(source - 1));
    const auto left = static_cast<std::uint32_t>(clamped);
    const auto right_weight =
        static_cast<std::uint32_t>(std::lround((clamped - left) * FRACTION_ONE));
    tap.first = left;
    tap.count = left + 1 < source ? 2 : 1;
    tap.w0 = tap.count == 2 ? FRACTION_ONE - right_weight : FRACTION_ONE;
    tap.w1 = right_weight;
    tap.divisor = FRACTION_ONE;
  }
  return taps;
}

// Integer samples accumulate exactly in 64 bits: at most 2^29 samples of 2^16 reach one output
// (the decode limit bounds the source), times interpolation weights of at most 2^24.
template <class T, class Acc, unsigned CH>
void scale_block(const Image& source, Image& target, const std::vector<Tap>& ax,
                 const std::vector<Tap>& ay) {
  const std::uint32_t out_width = target.width();
  std::vector<Acc> acc(std::size_t{out_width} * CH);
  for (std::uint32_t oy = 0; oy < target.height(); ++oy) {
    std::fill(acc.begin(), acc.end(), Acc{0});
    const Tap& tap_y = ay[oy];
    for (std::uint32_t ty = 0; ty < tap_y.count; ++ty) {
      const Acc wy = ty == 0 ? tap_y.w0 : tap_y.w1;
      const T* row = source.row<T>(tap_y.first + ty).data();
      for (std::uint32_t ox = 0; ox < out_width; ++ox) {
        const Tap& tap_x = ax[ox];
        Acc sum[CH] = {};
        const T* pixel = row + std::size_t{tap_x.first} * CH;
        for (unsigned c = 0; c < CH; ++c) sum[c] = Acc(tap_x.w0) * Acc(pixel[c]);
        for (std::uint32_t tx = 1; tx < tap_x.count; ++tx) {
          pixel += CH;
          for (unsigned c = 0; c < CH; ++c) sum[c] += Acc(tap_x.w1) * Acc(pixel[c]);
        }
        for (unsigned c = 0; c < CH; ++c) acc[std::size_t{ox} * CH + c] += wy * sum[c];
      }
    }
    T* out = target.row<T>(oy).data();
    for (std::uint32_t ox = 0; ox < out_width; ++ox) {
      const std::uint64_t divisor = tap_y.divisor * ax[ox].divisor;
      for (unsigned c = 0; c < CH; ++c) {
        const Acc total = acc[std::size_t{ox} * CH + c];
        if constexpr (std::is_floating_point_v<T>) {
          out[std::size_t{ox} * CH + c] = static_cast<T>(total / Acc(divisor));
        } else {
          out[std::size_t{ox} * CH + c] = static_cast<T>((total + divisor / 2) / divisor);
        }
      }
    }
  }
}

}  // namespace

Image thumbnail(const Image& image, std::uint32_t width, std::uint32_t height) {
  Image target(width, height, image.layout(), image.sample_type());
  target.set_icc_profile(image.icc_profile());
  if (image.empty() || target.empty()) return target;
  const std::vector<Tap> ax = plan_axis(image.width(), width);
  const std::vector<Tap> ay = plan_axis(image.height(), height);
  with_sample_type(image.sample_type(), [&](auto t) {
    using T = typename decltype(t)::type;
    using Acc = std::conditional_t<std::is_floating_point_v<T>, double, std::uint64_t>;
    with_channel_count(image.channels(), [&](auto ch) {
      scale_block<T, Acc, decltype(ch)::value>(image, target, ax, ay);
    });
  });
  return target;
}

}  // namespace pictaro::imaging
