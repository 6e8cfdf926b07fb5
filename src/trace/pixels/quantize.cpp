#include "trace/pixels/quantize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace pictaro::trace {
namespace {

struct Lab {
  float l = 0;
  float a = 0;
  float b = 0;
};

float squared_distance(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l;
  const float da = x.a - y.a;
  const float db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

std::uint32_t rgb_key(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

// Cube root of a value in [0, 1]: a first guess from the float's exponent bits, then Newton
// steps; far cheaper than the library's root and as exact as a float holds, which matters when
// every distinct colour of a photograph is converted.
float cube_root(float x) {
  if (x <= 0.0f) return 0.0f;
  float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) / 3u + 709921077u);
  for (int i = 0; i < 3; ++i) y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  return y;
}

// sRGB bytes to OKLab, through linear light.
class LabConverter {
 public:
  LabConverter() {
    for (std::size_t v = 0; v < linear_.size(); ++v) {
      const double c = static_cast<double>(v) / 255.0;
      linear_[v] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
  }

  Lab operator()(std::uint32_t rgb) const {
    const float r = linear_[(rgb >> 16) & 0xFF];
    const float g = linear_[(rgb >> 8) & 0xFF];
    const float b = linear_[rgb & 0xFF];
    const float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return Lab{0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
               1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
               0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
  }

 private:
  std::array<float, 256> linear_{};
};

// Open addressing from a 24-bit colour to a number, one 64-bit word a slot (colour + 1 above,
// the number below; 0 marks a free slot). It doubles when half full, so it starts small: a
// photograph's distinct colours are many, flat artwork's few.
class ColorTable {
 public:
  explicit ColorTable(std::uint64_t expected_colors) {
    while ((std::uint64_t{1} << bits_) < expected_colors * 2) ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
  }

  // The number stored for rgb, or none.
  std::optional<std::uint32_t> find(std::uint32_t rgb) const {
    const std::uint64_t key = std::uint64_t{rgb + 1} << 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = start(rgb);; at = (at + 1) & mask) {
      if (slots_[at] == 0) return std::nullopt;
      if ((slots_[at] & KEY_BITS) == key) return static_cast<std::uint32_t>(slots_[at]);
    }
  }

  // Stores a number for a colour that is not in the table yet.
  void insert(std::uint32_t rgb, std::uint32_t value) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(slots_, (std::uint64_t{rgb + 1} << 32) | value);
    ++count_;
  }

 private:
  static constexpr std::uint64_t KEY_BITS = ~std::uint64_t{0} << 32;

  std::size_t start(std::uint32_t rgb) const { return ((rgb + 1) * 0x9E3779B1u) >> (32 - bits_); }

  void place(std::vector<std::uint64_t>& slots, std::uint64_t entry) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = start(static_cast<std::uint32_t>(entry >> 32) - 1);
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = entry;
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    ++bits_;
    slots_.assign(std::size_t{1} << bits_, 0);
    for (const std::uint64_t entry : old) {
      if (entry != 0) place(slots_, entry);
    }
  }

  unsigned bits_ = 4;
  std::uint64_t count_ = 0;
  std::vector<std::uint64_t> slots_;
};

// The sampled colours, each once, with how many sampled pixels had it.
struct Samples {
  std::vector<std::uint32_t> rgb;
  std::vector<Lab> lab;
  std::vector<double> weight;
};

Samples sample_colors(const ColorRaster& raster, std::uint64_t opaque, const LabConverter& to_lab) {
  const std::uint64_t stride =
      std::max<std::uint64_t>(1, (opaque + QUANTIZE_SAMPLE_PIXELS - 1) / QUANTIZE_SAMPLE_PIXELS);
  Samples samples;
  ColorTable index(1024);
  const std::uint64_t pixels = raster.width * raster.height;
  std::uint64_t seen = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = raster.bytes.data() + i * 4;
    if (p[3] == 0) continue;
    if (seen++ % stride != 0) continue;
    const std::uint32_t rgb = rgb_key(p);
    std::optional<std::uint32_t> slot = index.find(rgb);
    if (!slot) {
      slot = static_cast<std::uint32_t>(samples.rgb.size());
      index.insert(rgb, *slot);
      samples.rgb.push_back(rgb);
      samples.lab.push_back(to_lab(rgb));
      samples.weight.push_back(0.0);
    }
    samples.weight[*slot] += 1.0;
  }
  return samples;
}

// A median-cut box: a range of the member order, with the statistics that pick the next split.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  Lab mean;
  std::array<double, 3> spread{};  // weighted sum of squared deviations, per axis
};

float axis_of(const Lab& c, int axis) { return axis == 0 ? c.l : axis == 1 ? c.a : c.b; }

Box make_box(const Samples& samples, const std::vector<std::uint32_t>& order, std::size_t begin,
             std::size_t end) {
  Box box{begin, end, {}, {}};
  std::array<double, 3> sum{};
  std::array<double, 3> squares{};
  double total = 0;
  for (std::size_t k = begin; k < end; ++k) {
    const Lab& c = samples.lab[order[k]];
    const double w = samples.weight[order[k]];
    total += w;
    for (int axis = 0; axis < 3; ++axis) {
      const double v = axis_of(c, axis);
      sum[axis] += w * v;
      squares[axis] += w * v * v;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    const double mean = sum[axis] / total;
    box.spread[axis] = std::max(0.0, squares[axis] - sum[axis] * mean);
  }
  box.mean = Lab{static_cast<float>(sum[0] / total), static_cast<float>(sum[1] / total),
                 static_cast<float>(sum[2] / total)};
  return box;
}

// Splits the box of the largest spread along its widest axis at its weighted mean, until there
// are `count` boxes or no box holds two colours. The box means start k-means.
std::vector<Lab> median_cut(const Samples& samples, std::uint32_t count) {
  std::vector<std::uint32_t> order(samples.rgb.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
  std::vector<Box> boxes{make_box(samples, order, 0, order.size())};
  while (boxes.size() < count) {
    std::size_t pick = boxes.size();
    double widest = 0;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const double spread = boxes[k].spread[0] + boxes[k].spread[1] + boxes[k].spread[2];
      if (boxes[k].end - boxes[k].begin >= 2 && spread > widest) {
        widest = spread;
        pick = k;
      }
    }
    if (pick == boxes.size()) break;
    const Box box = boxes[pick];
    const int axis = static_cast<int>(std::max_element(box.spread.begin(), box.spread.end()) -
                                      box.spread.begin());
    const float cut = axis_of(box.mean, axis);
    const auto middle =
        std::stable_partition(order.begin() + static_cast<std::ptrdiff_t>(box.begin),
                              order.begin() + static_cast<std::ptrdiff_t>(box.end),
                              [&](std::uint32_t k) { return axis_of(samples.lab[k], axis) < cut; });
    const auto split = static_cast<std::size_t>(middle - order.begin());
    // Rounding can leave every member on one side of a mean that lies between two values.
    if (split == box.begin || split == box.end) {
      boxes[pick].spread = {};
      continue;
    }
    boxes[pick] = make_box(samples, order, box.begin, split);
    boxes.push_back(make_box(samples, order, split, box.end));
  }
  std::vector<Lab> centres;
  centres.reserve(boxes.size());
  for (const Box& box : boxes) centres.push_back(box.mean);
  return centres;
}

// Half the distance from each centre to its nearest other centre: a colour closer to its
// centre than that cannot be closer to any other, which spares most distance computations.
std::vector<float> half_gaps(const std::vector<Lab>& centres) {
  std::vector<float> gaps(centres.size(), std::numeric_limits<float>::max());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = i + 1; j < centres.size(); ++j) {
      const float d = 0.25f * squared_distance(centres[i], centres[j]);
      gaps[i] = std::min(gaps[i], d);
      gaps[j] = std::min(gaps[j], d);
    }
  }
  return gaps;  // squared, like every distance compared with them
}

std::uint32_t nearest(const Lab& c, const std::vector<Lab>& centres) {
  std::uint32_t best = 0;
  float best_distance = std::numeric_limits<float>::max();
  for (std::size_t k = 0; k < centres.size(); ++k) {
    const float d = squared_distance(c, centres[k]);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<std::uint32_t>(k);
    }
  }
  return best;
}

// Lloyd's rounds end after this many, or once less than KMEANS_SETTLED of the sampled weight
// changed centre in a round: the last rounds only shuffle a few colours on the borders.
constexpr int KMEANS_ROUNDS = 16;
constexpr double KMEANS_SETTLED = 0.001;

// Lloyd's rounds on the weighted samples until no sample changes centre. Returns each sample's
// centre; a centre left without samples keeps its place and is dropped later.
std::vector<std::uint32_t> refine(const Samples& samples, std::vector<Lab>& centres) {
  const std::size_t n = samples.lab.size();
  std::vector<std::uint32_t> member(n);
  for (std::size_t k = 0; k < n; ++k) member[k] = nearest(samples.lab[k], centres);
  for (int round = 0; round < KMEANS_ROUNDS; ++round) {
    std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
    for (std::size_t k = 0; k < n; ++k) {
      const double w = samples.weight[k];
      std::array<double, 4>& s = sums[member[k]];
      s[0] += w * samples.lab[k].l;
      s[1] += w * samples.lab[k].a;
      s[2] += w * samples.lab[k].b;
      s[3] += w;
    }
    for (std::size_t c = 0; c < centres.size(); ++c) {
      if (sums[c][3] == 0) continue;
      centres[c] = Lab{static_cast<float>(sums[c][0] / sums[c][3]),
                       static_cast<float>(sums[c][1] / sums[c][3]),
                       static_cast<float>(sums[c][2] / sums[c][3])};
    }
    const std::vector<float> gaps = half_gaps(centres);
    double moved = 0;
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) {
      total += samples.weight[k];
      if (squared_distance(samples.lab[k], centres[member[k]]) <= gaps[member[k]]) continue;
      const std::uint32_t best = nearest(samples.lab[k], centres);
      if (best != member[k]) moved += samples.weight[k];
      member[k] = best;
    }
    if (moved <= KMEANS_SETTLED * total) break;
  }
  return member;
}

}  // namespace

std::vector<PixelColor> quantize_colors(ColorRaster& raster, std::uint32_t count) {
  const std::uint64_t pixels = raster.width * raster.height;
  std::uint64_t opaque = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) opaque += raster.bytes[i * 4 + 3] != 0 ? 1 : 0;
  if (opaque == 0 || count == 0) return {};

  const LabConverter to_lab;
  const Samples samples = sample_colors(raster, opaque, to_lab);
  std::vector<Lab> centres = median_cut(samples, count);
  const std::vector<std::uint32_t> member = refine(samples, centres);

  // Each palette colour is the mean of its samples' own bytes, so a colour that is alone in its
  // cluster comes back exactly; but where one exact colour makes up most of a cluster (a flat
  // area of artwork with its anti-aliased rim), that colour itself, which the rim pixels would
  // otherwise pull away from what the area really is. Centres no sample chose are dropped.
  std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
  std::vector<std::size_t> heaviest(centres.size(), 0);
  for (std::size_t k = 0; k < member.size(); ++k) {
    const double w = samples.weight[k];
    const std::uint32_t rgb = samples.rgb[k];
    if (sums[member[k]][3] == 0 || w > samples.weight[heaviest[member[k]]]) heaviest[member[k]] = k;
    std::array<double, 4>& s = sums[member[k]];
    s[0] += w * static_cast<double>((rgb >> 16) & 0xFF);
    s[1] += w * static_cast<double>((rgb >> 8) & 0xFF);
    s[2] += w * static_cast<double>(rgb & 0xFF);
    s[3] += w;
  }
  std::vector<PixelColor> palette;
  std::vector<Lab> kept;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    if (sums[c][3] == 0) continue;
    const auto channel = [&](int i) {
      return static_cast<std::uint8_t>(
          std::lround(sums[c][static_cast<std::size_t>(i)] / sums[c][3]));
    };
    const double dominant = samples.weight[heaviest[c]];
    if (2.0 * dominant >= sums[c][3]) {
      const std::uint32_t rgb = samples.rgb[heaviest[c]];
      palette.push_back(PixelColor{static_cast<std::uint8_t>(rgb >> 16),
                                   static_cast<std::uint8_t>(rgb >> 8),
                                   static_cast<std::uint8_t>(rgb), 255});
    } else {
      palette.push_back(PixelColor{channel(0), channel(1), channel(2), 255});
    }
    kept.push_back(centres[c]);
  }

  // Every pixel to its nearest centre; a colour is looked up once, and a run of one colour
  // along a row not even that.
  ColorTable choice(samples.rgb.size());
  std::uint32_t last_rgb = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t last_pick = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = raster.bytes.data() + i * 4;
    if (p[3] == 0) continue;
    const std::uint32_t rgb = rgb_key(p);
    if (rgb != last_rgb) {
      const std::optional<std::uint32_t> known = choice.find(rgb);
      last_pick = known ? *known : nearest(to_lab(rgb), kept);
      if (!known) choice.insert(rgb, last_pick);
      last_rgb = rgb;
    }
    const PixelColor c = palette[last_pick];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  return palette;
}

void absorb_lone_pixels(ColorRaster& raster) {
  const std::uint64_t width = raster.width;
  const std::uint64_t height = raster.height;
  if (width < 2 || height < 2) return;
  const std::vector<std::uint8_t> source = raster.bytes;
  const auto colour = [&](std::uint64_t x, std::uint64_t y) -> std::uint32_t {
    const std::uint8_t* p = source.data() + (y * width + x) * 4;
    return p[3] == 0 ? std::numeric_limits<std::uint32_t>::max() : rgb_key(p);
  };
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint32_t own = colour(x, y);
      if (own == std::numeric_limits<std::uint32_t>::max()) continue;
      if ((x > 0 && colour(x - 1, y) == own) || (x + 1 < width && colour(x + 1, y) == own) ||
          (y > 0 && colour(x, y - 1) == own) || (y + 1 < height && colour(x, y + 1) == own)) {
        continue;
      }
      std::array<std::uint32_t, 8> around{};
      std::size_t n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const auto nx = static_cast<std::int64_t>(x) + dx;
          const auto ny = static_cast<std::int64_t>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(width) ||
              ny >= static_cast<std::int64_t>(height)) {
            continue;
          }
          const std::uint32_t c =
              colour(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny));
          if (c != std::numeric_limits<std::uint32_t>::max()) around[n++] = c;
        }
      }
      std::uint32_t best = own;
      std::size_t best_votes = 0;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t votes = 0;
        for (std::size_t j = 0; j < n; ++j) votes += around[j] == around[i] ? 1 : 0;
        if (votes > best_votes) {
          best_votes = votes;
          best = around[i];
        }
      }
      std::uint8_t* p = raster.bytes.data() + (y * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(best >> 16);
      p[1] = static_cast<std::uint8_t>(best >> 8);
      p[2] = static_cast<std::uint8_t>(best);
    }
  }
}

}  // namespace pictaro::trace
