// Separable Lanczos-3 resampling: vertical pass first, in single-precision floating point, with
// plain loops over contiguous samples that the compiler vectorises.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/resample.h"
#include "imaging/sample_dispatch.h"

namespace pictaro::imaging {
namespace {

constexpr double LOBES = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  if (std::fabs(x) >= LOBES) return 0.0;
  return sinc(x) * sinc(x / LOBES);
}

// The source pixels first .. first + count - 1 contribute to one output, with these weights.
struct Taps {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::size_t weight_at = 0;
};

struct AxisFilter {
  std::vector<Taps> taps;
  std::vector<float> weights;
};

// When shrinking, the kernel is stretched by the reduction factor so that each output averages
// over every source pixel it covers; weights are normalised to sum to 1 so that flat areas stay
// flat even where the kernel is cut at the picture's edge.
AxisFilter plan_axis(std::uint32_t source, std::uint32_t target) {
  AxisFilter filter;
  filter.taps.resize(target);
  const double scale = double(source) / double(target);
  const double stretch = std::max(scale, 1.0);
  const double support = LOBES * stretch;
  std::vector<double> row;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (double(i) + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, std::int64_t{source} - 1);
    row.clear();
    double sum = 0.0;
    for (std::int64_t j = first; j <= last; ++j) {
      const double weight = lanczos3((double(j) + 0.5 - centre) / stretch);
      row.push_back(weight);
      sum += weight;
    }
    Taps& taps = filter.taps[i];
    taps.weight_at = filter.weights.size();
    if (sum == 0.0 || row.empty()) {
      // Cannot happen for a kernel centred inside the source, but a nearest pixel is safe.
      taps.first = std::min<std::uint32_t>(static_cast<std::uint32_t>(centre), source - 1);
      taps.count = 1;
      filter.weights.push_back(1.0f);
      continue;
    }
    // Trim zero weights at both ends so the loops do no useless work.
    std::size_t begin = 0, end = row.size();
    while (begin < end && row[begin] == 0.0) ++begin;
    while (end > begin && row[end - 1] == 0.0) --end;
    taps.first = static_cast<std::uint32_t>(first + std::int64_t(begin));
    taps.count = static_cast<std::uint32_t>(end - begin);
    for (std::size_t k = begin; k < end; ++k) filter.weights.push_back(float(row[k] / sum));
  }
  return filter;
}

template <class T>
T store(float value) {
  if constexpr (std::is_same_v<T, float>) {
    return value;
  } else {
    constexpr float MAX = float(std::numeric_limits<T>::max());
    // NaN cannot arise from finite integer input; clamp before converting.
    return static_cast<T>(std::clamp(std::nearbyint(value), 0.0f, MAX));
  }
}

// One output row at a time: the vertical pass fills a single row at the source width, which the
// horizontal pass reads straight away while it is still in the cache. Each output sample is the
// same sum of the same products, in the same order, as with a whole intermediate picture, which
// took 50 MB at 16 megapixels and most of the time to fill.
template <class T, unsigned CH>
void resize_rows(const Image& source, Image& target, const AxisFilter& vertical,
                 const AxisFilter& horizontal) {
  const std::size_t source_row = source.row_samples();
  std::vector<float> middle(source_row);
  for (std::uint32_t oy = 0; oy < target.height(); ++oy) {
    std::fill(middle.begin(), middle.end(), 0.0f);
    float* column_sums = middle.data();
    const Taps& rows = vertical.taps[oy];
    for (std::uint32_t k = 0; k < rows.count; ++k) {
      const float weight = vertical.weights[rows.weight_at + k];
      const T* in = source.row<T>(rows.first + k).data();
      for (std::size_t i = 0; i < source_row; ++i)
        column_sums[i] += weight * static_cast<float>(in[i]);
    }

    T* out = target.row<T>(oy).data();
    for (std::uint32_t ox = 0; ox < target.width(); ++ox) {
      const Taps& taps = horizontal.taps[ox];
      const float* weights = horizontal.weights.data() + taps.weight_at;
      const float* pixel = column_sums + std::size_t{taps.first} * CH;
      float sum[CH] = {};
      for (std::uint32_t k = 0; k < taps.count; ++k, pixel += CH) {
        for (unsigned c = 0; c < CH; ++c) sum[c] += weights[k] * pixel[c];
      }
      for (unsigned c = 0; c < CH; ++c) out[std::size_t{ox} * CH + c] = store<T>(sum[c]);
    }
  }
}

template <class T>
void resize_typed(const Image& source, Image& target) {
  const AxisFilter vertical = plan_axis(source.height(), target.height());
  const AxisFilter horizontal = plan_axis(source.width(), target.width());
  with_channel_count(source.channels(), [&](auto ch) {
    resize_rows<T, decltype(ch)::value>(source, target, vertical, horizontal);
  });
}

}  // namespace

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
  Image target(width, height, image.layout(), image.sample_type());
  target.set_icc_profile(image.icc_profile());
  if (image.empty() || target.empty()) return target;
  with_sample_type(image.sample_type(),
                   [&](auto t) { resize_typed<typename decltype(t)::type>(image, target); });
  return target;
}

}  // namespace pictaro::imaging
