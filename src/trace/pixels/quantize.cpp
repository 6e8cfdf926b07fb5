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

// The sampled colours, each once, with how many sampled pixels had it.
struct Samples {
  std::vector<std::uint32_t> rgb;
  std::vector<Lab> lab;
  std::vector<double> weight;
};

// Sorts the words by `bits` bits starting at bit `shift`, keeping the order of equal keys: one
// counting pass of eight bits at a time.
void radix_sort(std::vector<std::uint64_t>& words, unsigned shift, unsigned bits) {
  std::vector<std::uint64_t> spare(words.size());
  for (unsigned low = shift; low < shift + bits; low += 8) {
    std::array<std::size_t, 257> start{};
    for (const std::uint64_t w : words) ++start[((w >> low) & 0xFF) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (const std::uint64_t w : words) spare[start[(w >> low) & 0xFF]++] = w;
    words.swap(spare);
  }
}

// Every stride-th opaque pixel, its colours counted and listed in the order first met. Sorting
// the sampled colours beats looking each up in a table: a photograph's hundred thousand
// distinct colours make a table larger than the processor's caches, and every lookup a miss.
Samples sample_colors(const ColorRaster& raster, std::uint64_t opaque, const LabConverter& to_lab) {
  const std::uint64_t stride =
      std::max<std::uint64_t>(1, (opaque + QUANTIZE_SAMPLE_PIXELS - 1) / QUANTIZE_SAMPLE_PIXELS);
  // Each sample as its colour above its place in the sampling order.
  std::vector<std::uint64_t> sampled;
  sampled.reserve((opaque + stride - 1) / stride);
  const std::uint64_t pixels = raster.width * raster.height;
  std::uint64_t until_next = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = raster.bytes.data() + i * 4;
    if (p[3] == 0) continue;
    if (until_next-- != 0) continue;
    until_next = stride - 1;
    sampled.push_back((std::uint64_t{rgb_key(p)} << 32) | sampled.size());
  }
  radix_sort(sampled, 32, 24);
  // One word per distinct colour: where it was first met (the first of its run, the sort being
  // stable) above the colour, with its count beside it; then back into the order first met.
  std::vector<std::uint64_t> distinct;
  std::vector<std::uint32_t> count_of_first;
  count_of_first.resize(sampled.size());
  for (std::size_t k = 0; k < sampled.size();) {
    std::size_t end = k + 1;
    while (end < sampled.size() && (sampled[end] >> 32) == (sampled[k] >> 32)) ++end;
    const std::uint64_t first = sampled[k] & 0xFFFFFFFFu;
    distinct.push_back((first << 32) | (sampled[k] >> 32));
    count_of_first[first] = static_cast<std::uint32_t>(end - k);
    k = end;
  }
  radix_sort(distinct, 32, static_cast<unsigned>(std::bit_width(sampled.size())));
  Samples samples;
  samples.rgb.reserve(distinct.size());
  samples.lab.reserve(distinct.size());
  samples.weight.reserve(distinct.size());
  for (const std::uint64_t d : distinct) {
    const auto rgb = static_cast<std::uint32_t>(d & 0xFFFFFFu);
    samples.rgb.push_back(rgb);
    samples.lab.push_back(to_lab(rgb));
    samples.weight.push_back(count_of_first[d >> 32]);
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

// The colour cube cut into cells of CELL_BITS bits a channel, each with its middle in OKLab and
// how far from it its colours lie. Measured the first time a cell is asked for.
class ColorCells {
  static constexpr unsigned CELL_BITS = 5;
  static constexpr std::size_t CELL_COUNT = std::size_t{1} << (3 * CELL_BITS);
  static constexpr unsigned CELL_DROP = 8 - CELL_BITS;
  // The largest offset of a channel within its cell, and a cell's index in a channel.
  static constexpr std::uint32_t CELL_TOP = (1u << CELL_DROP) - 1;
  static constexpr std::uint32_t CHANNEL_CELLS = (1u << CELL_BITS) - 1;
  // OKLab bends a cell a little, so a colour inside may lie a bit beyond every corner.
  static constexpr float REACH_MARGIN = 1.25f;

 public:
  explicit ColorCells(const LabConverter& to_lab) : to_lab_(to_lab), cells_(CELL_COUNT) {}

  static constexpr std::size_t count() { return CELL_COUNT; }

  static std::uint32_t cell_of(std::uint32_t rgb) {
    return ((rgb >> (16 + CELL_DROP)) << (2 * CELL_BITS)) |
           (((rgb >> (8 + CELL_DROP)) & CHANNEL_CELLS) << CELL_BITS) | ((rgb & 0xFF) >> CELL_DROP);
  }

  struct Cell {
    Lab middle;
    float reach = -1;  // below zero: not measured yet
  };

  const Cell& at(std::uint32_t cell) {
    Cell& c = cells_[cell];
    if (c.reach >= 0) return c;
    const std::uint32_t low = ((cell >> (2 * CELL_BITS) & CHANNEL_CELLS) << (16 + CELL_DROP)) |
                              ((cell >> CELL_BITS & CHANNEL_CELLS) << (8 + CELL_DROP)) |
                              ((cell & CHANNEL_CELLS) << CELL_DROP);
    c.middle = to_lab_(low + (CELL_TOP / 2) * 0x010101u);
    float farthest = 0;
    for (std::uint32_t corner = 0; corner < 8; ++corner) {
      const std::uint32_t rgb = low + ((corner & 1) != 0 ? CELL_TOP << 16 : 0) +
                                ((corner & 2) != 0 ? CELL_TOP << 8 : 0) +
                                ((corner & 4) != 0 ? CELL_TOP : 0);
      farthest = std::max(farthest, squared_distance(c.middle, to_lab_(rgb)));
    }
    c.reach = REACH_MARGIN * std::sqrt(farthest);
    return c;
  }

 private:
  const LabConverter& to_lab_;
  std::vector<Cell> cells_;
};

// The nearest centre to each of many colours (the first of them in the centres' order on a
// tie): only the centres a colour's cell can be nearest to are compared. A centre further from the
// cell's middle, less the cell's reach, than the nearest centre plus the reach is further from
// every colour of the cell.
class NearestCentre {
 public:
  NearestCentre(const std::vector<Lab>& centres, ColorCells& cells)
      : centres_(centres),
        cells_(cells),
        first_(ColorCells::count(), UNKNOWN),
        off_list_at_least_(ColorCells::count(), 0.0f) {}

  std::uint32_t operator()(std::uint32_t rgb, const Lab& lab) {
    const std::uint32_t cell = ColorCells::cell_of(rgb);
    if (first_[cell] == UNKNOWN) list_candidates(cell);
    const std::uint32_t begin = first_[cell];
    const std::uint8_t n = candidates_[begin];
    std::uint32_t best = candidates_[begin + 1];
    if (n == 1) return best;
    float best_distance = squared_distance(lab, centres_[best]);
    for (std::uint32_t k = begin + 2; k <= begin + n; ++k) {
      const float d = squared_distance(lab, centres_[candidates_[k]]);
      if (d < best_distance) {
        best_distance = d;
        best = candidates_[k];
      }
    }
    return best;
  }

  // The nearest centre as above, its distance, and a lower bound on the distance to every other
  // centre: the second nearest on the cell's list, or less where a centre off the list may be
  // nearer than that.
  struct Nearest {
    std::uint32_t centre = 0;
    float distance = 0;
    float others_at_least = 0;
  };
  Nearest nearest_with_bound(std::uint32_t rgb, const Lab& lab) {
    const std::uint32_t cell = ColorCells::cell_of(rgb);
    if (first_[cell] == UNKNOWN) list_candidates(cell);
    const std::uint32_t begin = first_[cell];
    const std::uint8_t n = candidates_[begin];
    std::uint32_t best = candidates_[begin + 1];
    float best_distance = squared_distance(lab, centres_[best]);
    float second = std::numeric_limits<float>::max();
    for (std::uint32_t k = begin + 2; k <= begin + n; ++k) {
      const float d = squared_distance(lab, centres_[candidates_[k]]);
      if (d < best_distance) {
        second = best_distance;
        best_distance = d;
        best = candidates_[k];
      } else {
        second = std::min(second, d);
      }
    }
    return Nearest{best, std::sqrt(best_distance),
                   std::min(std::sqrt(second), off_list_at_least_[cell])};
  }

  // Whether every colour of rgb's cell has one nearest centre, which needs no OKLab.
  bool settled(std::uint32_t rgb) {
    const std::uint32_t cell = ColorCells::cell_of(rgb);
    if (first_[cell] == UNKNOWN) list_candidates(cell);
    return candidates_[first_[cell]] == 1;
  }

 private:
  static constexpr std::uint32_t UNKNOWN = std::numeric_limits<std::uint32_t>::max();

  void list_candidates(std::uint32_t cell) {
    const ColorCells::Cell& c = cells_.at(cell);
    distances_.resize(centres_.size());
    float closest = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < centres_.size(); ++k) {
      distances_[k] = std::sqrt(squared_distance(c.middle, centres_[k]));
      closest = std::min(closest, distances_[k]);
    }
    first_[cell] = static_cast<std::uint32_t>(candidates_.size());
    candidates_.push_back(0);
    // No colour of the cell lies nearer to a centre than the centre's distance from the middle
    // less the cell's reach.
    float off_list = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < centres_.size(); ++k) {
      if (distances_[k] - c.reach <= closest + c.reach) {
        candidates_.push_back(static_cast<std::uint8_t>(k));
        ++candidates_[first_[cell]];
      } else {
        off_list = std::min(off_list, distances_[k] - c.reach);
      }
    }
    off_list_at_least_[cell] = std::max(0.0f, off_list);
  }

  const std::vector<Lab>& centres_;
  ColorCells& cells_;
  std::vector<std::uint32_t> first_;      // per cell: where its candidates start, or UNKNOWN
  std::vector<std::uint8_t> candidates_;  // per listed cell: how many, then their indices
  std::vector<float> off_list_at_least_;  // per listed cell: see nearest_with_bound
  std::vector<float> distances_;
};

// Lloyd's rounds end after this many, or once less than KMEANS_SETTLED of the sampled weight
// changed centre in a round: the last rounds only shuffle a few colours on the borders.
constexpr int KMEANS_ROUNDS = 16;
constexpr double KMEANS_SETTLED = 0.001;

// Lloyd's rounds on the weighted samples. Returns each sample's centre; a centre left without
// samples keeps its place and is dropped later.
//
// Most samples keep their centre from one round to the next, and proving that is cheaper than
// searching: each sample carries an upper bound on the distance to its own centre and a lower
// bound on the distance to every other, widened each round by how far the centres moved. A
// sample whose own centre is provably still nearest (its upper bound within the lower bound, or
// within half the distance from its centre to the next centre) is not searched.
std::vector<std::uint32_t> refine(const Samples& samples, std::vector<Lab>& centres,
                                  ColorCells& cells) {
  const std::size_t n = samples.lab.size();
  std::vector<std::uint32_t> member(n);
  std::vector<float> upper(n);
  std::vector<float> lower(n);
  {
    NearestCentre first_nearest(centres, cells);
    for (std::size_t k = 0; k < n; ++k) {
      const auto found = first_nearest.nearest_with_bound(samples.rgb[k], samples.lab[k]);
      member[k] = found.centre;
      upper[k] = found.distance;
      lower[k] = found.others_at_least;
    }
  }
  std::vector<float> drift(centres.size());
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
    // How far each centre moves, and the two largest moves: no centre but a sample's own came
    // nearer to it than the largest move among the other centres.
    std::size_t farthest = 0;
    float largest = 0;
    float second_largest = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      drift[c] = 0;
      if (sums[c][3] == 0) continue;
      const Lab moved{static_cast<float>(sums[c][0] / sums[c][3]),
                      static_cast<float>(sums[c][1] / sums[c][3]),
                      static_cast<float>(sums[c][2] / sums[c][3])};
      drift[c] = std::sqrt(squared_distance(centres[c], moved));
      centres[c] = moved;
      if (drift[c] > largest) {
        second_largest = largest;
        largest = drift[c];
        farthest = c;
      } else {
        second_largest = std::max(second_largest, drift[c]);
      }
    }
    std::vector<float> half_gap = half_gaps(centres);
    for (float& g : half_gap) g = std::sqrt(g);
    NearestCentre nearest_now(centres, cells);
    double moved = 0;
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) {
      total += samples.weight[k];
      const std::uint32_t own = member[k];
      upper[k] += drift[own];
      lower[k] -= own == farthest ? second_largest : largest;
      const float bound = std::max(half_gap[own], lower[k]);
      if (upper[k] <= bound) continue;
      upper[k] = std::sqrt(squared_distance(samples.lab[k], centres[own]));
      if (upper[k] <= bound) continue;
      const auto found = nearest_now.nearest_with_bound(samples.rgb[k], samples.lab[k]);
      if (found.centre != own) moved += samples.weight[k];
      member[k] = found.centre;
      upper[k] = found.distance;
      lower[k] = found.others_at_least;
    }
    if (moved <= KMEANS_SETTLED * total) break;
  }
  return member;
}

// The cache of colours met while mapping pixels: each slot holds a colour (above) and its
// palette entry (the low byte); an entry is never 255, so no colour's slot looks like this.
constexpr unsigned RECENT_BITS = 16;
constexpr std::size_t RECENT_SLOTS = std::size_t{1} << RECENT_BITS;
constexpr std::uint32_t NO_RECENT = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ReducedColors quantize_colors(const ColorRaster& raster, std::uint32_t count) {
  const std::uint64_t pixels = raster.width * raster.height;
  ReducedColors reduced{
      raster.width, raster.height, {}, std::vector<std::uint8_t>(pixels, NO_PALETTE_ENTRY)};
  std::uint64_t opaque = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) opaque += raster.bytes[i * 4 + 3] != 0 ? 1 : 0;
  if (opaque == 0 || count == 0) return reduced;

  const LabConverter to_lab;
  const Samples samples = sample_colors(raster, opaque, to_lab);
  std::vector<Lab> centres = median_cut(samples, std::min<std::uint32_t>(count, NO_PALETTE_ENTRY));
  ColorCells cells(to_lab);
  const std::vector<std::uint32_t> member = refine(samples, centres, cells);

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
  // Each kept centre's palette entry. Two centres whose colours round to the same bytes share
  // one entry: the picture cannot tell their pixels apart either.
  std::vector<Lab> kept;
  std::vector<std::uint8_t> entry_of_kept;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    if (sums[c][3] == 0) continue;
    const auto channel = [&](int i) {
      return static_cast<std::uint8_t>(
          std::lround(sums[c][static_cast<std::size_t>(i)] / sums[c][3]));
    };
    PixelColor colour{channel(0), channel(1), channel(2), 255};
    if (2.0 * samples.weight[heaviest[c]] >= sums[c][3]) {
      const std::uint32_t rgb = samples.rgb[heaviest[c]];
      colour = PixelColor{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb), 255};
    }
    const auto same = std::find(reduced.palette.begin(), reduced.palette.end(), colour);
    entry_of_kept.push_back(static_cast<std::uint8_t>(same - reduced.palette.begin()));
    if (same == reduced.palette.end()) reduced.palette.push_back(colour);
    kept.push_back(centres[c]);
  }

  // Every pixel to its nearest centre. A run of one colour along a row is looked up once, and
  // a colour met before mostly finds its entry in a small cache (one slot per hash, the newest
  // colour keeps it): artwork repeats a few colours everywhere, and a photograph's colours
  // recur nearby.
  NearestCentre nearest_kept(kept, cells);
  std::vector<std::uint32_t> recent(RECENT_SLOTS, NO_RECENT);
  std::uint32_t last_rgb = std::numeric_limits<std::uint32_t>::max();
  std::uint8_t last_entry = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = raster.bytes.data() + i * 4;
    if (p[3] == 0) continue;
    const std::uint32_t rgb = rgb_key(p);
    if (rgb != last_rgb) {
      std::uint32_t& slot = recent[(rgb * 0x9E3779B1u) >> (32 - RECENT_BITS)];
      if ((slot >> 8) == rgb && slot != NO_RECENT) {
        last_entry = static_cast<std::uint8_t>(slot);
      } else {
        const Lab lab = nearest_kept.settled(rgb) ? Lab{} : to_lab(rgb);
        last_entry = entry_of_kept[nearest_kept(rgb, lab)];
        slot = (rgb << 8) | last_entry;
      }
      last_rgb = rgb;
    }
    reduced.entries[i] = last_entry;
  }
  return reduced;
}

void absorb_lone_pixels(ReducedColors& reduced) {
  const std::uint64_t width = reduced.width;
  const std::uint64_t height = reduced.height;
  if (width < 2 || height < 2) return;
  // Decisions read the entries as they were; the rows above and the current row are kept
  // aside, since a change lands only after both neighbours' rows have been read.
  std::vector<std::uint8_t>& entries = reduced.entries;
  std::vector<std::uint8_t> above(width);
  std::vector<std::uint8_t> current(entries.begin(),
                                    entries.begin() + static_cast<std::ptrdiff_t>(width));
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* up = y > 0 ? above.data() : nullptr;
    const std::uint8_t* row = current.data();
    const std::uint8_t* down = y + 1 < height ? entries.data() + (y + 1) * width : nullptr;
    std::uint8_t* out = entries.data() + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint8_t own = row[x];
      if (own == NO_PALETTE_ENTRY) continue;
      if ((x > 0 && row[x - 1] == own) || (x + 1 < width && row[x + 1] == own) ||
          (up != nullptr && up[x] == own) || (down != nullptr && down[x] == own)) {
        continue;
      }
      std::array<std::uint8_t, 8> around{};
      std::size_t n = 0;
      const std::uint8_t* rows[3] = {up, row, down};
      for (const std::uint8_t* r : rows) {
        if (r == nullptr) continue;
        for (std::uint64_t nx = x > 0 ? x - 1 : 0; nx <= x + 1 && nx < width; ++nx) {
          if (r == row && nx == x) continue;
          if (r[nx] != NO_PALETTE_ENTRY) around[n++] = r[nx];
        }
      }
      std::uint8_t best = own;
      std::size_t best_votes = 0;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t votes = 0;
        for (std::size_t j = 0; j < n; ++j) votes += around[j] == around[i] ? 1 : 0;
        if (votes > best_votes) {
          best_votes = votes;
          best = around[i];
        }
      }
      out[x] = best;
    }
    if (y + 1 < height) {
      above.swap(current);
      std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>((y + 1) * width), width,
                  current.begin());
    }
  }
}

namespace {

// A byte repeated over a word: multiplied by it, or by an entry.
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;

// How many of the eight bytes of `word` are zero.
int zero_bytes(std::uint64_t word) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
  // A byte's top bit in `nonzero` is set exactly when the byte is not zero; the sum of its low
  // seven bits and 0x7F never carries into the next byte.
  const std::uint64_t nonzero = ((word & LOW7) + LOW7) | word;
  const std::uint64_t zero_flags = (~nonzero >> 7) & EVERY_BYTE;
  // The flags summed into the top byte by one multiplication (the processors we build for need
  // not count bits in one instruction).
  return static_cast<int>((zero_flags * EVERY_BYTE) >> 56);
}

// The entry that costs least for the pixel at (x, y), reading the entries as they stood before
// this pass: `up`, `row` and `down` are those of rows y - 1, y and y + 1.
std::uint8_t settled_entry(const std::uint8_t* up, const std::uint8_t* row,
                           const std::uint8_t* down, std::uint64_t x, const std::uint8_t* colour,
                           const std::vector<PixelColor>& palette) {
  const std::uint8_t own = row[x];
  if (own == NO_PALETTE_ENTRY) return own;
  const std::array<std::uint8_t, 8> around{up[x - 1],  up[x],       up[x + 1], row[x - 1],
                                           row[x + 1], down[x - 1], down[x],   down[x + 1]};
  const auto neighbours = std::bit_cast<std::uint64_t>(around);
  if (neighbours == own * EVERY_BYTE) return own;
  // A choice's penalty is for the neighbours with another entry.
  const auto cost = [&](std::uint8_t k) {
    const auto others = static_cast<std::uint64_t>(8 - zero_bytes(neighbours ^ (k * EVERY_BYTE)));
    const PixelColor c = palette[k];
    const int dr = int{colour[0]} - c.r;
    const int dg = int{colour[1]} - c.g;
    const int db = int{colour[2]} - c.b;
    return static_cast<std::uint64_t>(dr * dr + dg * dg + db * db) +
           std::uint64_t{BORDER_PENALTY} * others;
  };
  // Each entry is weighed once: a border has two or three entries among eight neighbours.
  std::array<std::uint64_t, 4> weighed{};
  const auto first_time = [&](std::uint8_t k) {
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    const bool first = (weighed[k / 64] & bit) == 0;
    weighed[k / 64] |= bit;
    return first;
  };
  first_time(own);
  first_time(NO_PALETTE_ENTRY);
  // The pixel keeps its entry unless another costs strictly less; among those that do, the
  // first met wins a tie.
  std::uint8_t best = own;
  std::uint64_t best_cost = cost(own);
  for (const std::uint8_t k : around) {
    if (!first_time(k)) continue;
    const std::uint64_t c = cost(k);
    if (c < best_cost) {
      best_cost = c;
      best = k;
    }
  }
  return best;
}

// One bit per pixel, a row at a time: which pixels changed in a pass.
class RowBits {
 public:
  RowBits(std::uint64_t width, std::uint64_t height)
      : words_((width + 63) / 64), bits_(words_ * height, 0), any_(height, 0) {}

  void set(std::uint64_t x, std::uint64_t y) {
    bits_[y * words_ + x / 64] |= std::uint64_t{1} << (x % 64);
    any_[y] = 1;
  }
  bool any(std::uint64_t y) const { return any_[y] != 0; }
  const std::uint64_t* row(std::uint64_t y) const { return bits_.data() + y * words_; }
  std::uint64_t words() const { return words_; }
  void clear() {
    std::fill(bits_.begin(), bits_.end(), 0);
    std::fill(any_.begin(), any_.end(), 0);
  }

 private:
  std::uint64_t words_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint8_t> any_;
};

}  // namespace

void settle_borders(ReducedColors& reduced, const ColorRaster& picture) {
  const std::uint64_t width = reduced.width;
  const std::uint64_t height = reduced.height;
  if (width < 3 || height < 3) return;
  std::vector<std::uint8_t>& entries = reduced.entries;
  const std::vector<PixelColor>& palette = reduced.palette;
  // A pixel's choice depends only on its own colour and the entries of its 3 x 3 block. After
  // the first pass, a pixel whose block did not change in the pass before would choose as it
  // did then, which was to stay; so only the blocks around the last pass's changes are read.
  RowBits changed(width, height);
  RowBits changing(width, height);
  std::vector<std::uint64_t> near(changed.words());
  // Each row is decided on the entries as the pass found them: the rows above and the current
  // row are kept aside, since a change lands in `entries` while the next row still reads it.
  std::vector<std::uint8_t> above(width);
  std::vector<std::uint8_t> current(width);
  for (int pass = 0; pass < BORDER_PASSES; ++pass) {
    bool any_change = false;
    std::copy_n(entries.begin(), width, above.begin());
    std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(width), width, current.begin());
    for (std::uint64_t y = 1; y + 1 < height; ++y) {
      const std::uint8_t* down = entries.data() + (y + 1) * width;
      std::uint8_t* out = entries.data() + y * width;
      const std::uint8_t* colours = picture.bytes.data() + y * width * 4;
      const auto decide = [&](std::uint64_t x) {
        const std::uint8_t best =
            settled_entry(above.data(), current.data(), down, x, colours + x * 4, palette);
        if (best != current[x]) {
          out[x] = best;
          changing.set(x, y);
          any_change = true;
        }
      };
      if (pass == 0) {
        for (std::uint64_t x = 1; x + 1 < width; ++x) decide(x);
      } else if (changed.any(y - 1) || changed.any(y) || changed.any(y + 1)) {
        // The pixels with a change in their block: the last pass's changes in the three rows,
        // spread one pixel left and right.
        std::fill(near.begin(), near.end(), 0);
        for (std::uint64_t r = y - 1; r <= y + 1; ++r) {
          if (!changed.any(r)) continue;
          const std::uint64_t* bits = changed.row(r);
          for (std::uint64_t i = 0; i < near.size(); ++i) {
            const std::uint64_t from_left = i > 0 ? bits[i - 1] >> 63 : 0;
            const std::uint64_t from_right = i + 1 < near.size() ? bits[i + 1] << 63 : 0;
            near[i] |= bits[i] | (bits[i] << 1) | from_left | (bits[i] >> 1) | from_right;
          }
        }
        for (std::uint64_t i = 0; i < near.size(); ++i) {
          for (std::uint64_t word = near[i]; word != 0; word &= word - 1) {
            const std::uint64_t x = i * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
            if (x >= 1 && x + 1 < width) decide(x);
          }
        }
      }
      if (y + 2 < height) {
        above.swap(current);
        std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>((y + 1) * width), width,
                    current.begin());
      }
    }
    if (!any_change) break;
    std::swap(changed, changing);
    changing.clear();
  }
}

ColorRaster paint_reduced(const ReducedColors& reduced, const ColorRaster& picture) {
  const std::uint64_t pixels = picture.width * picture.height;
  ColorRaster painted{picture.width, picture.height,
                      imaging::PixelVector<std::uint8_t>(pixels * 4)};
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* from = picture.bytes.data() + i * 4;
    std::uint8_t* to = painted.bytes.data() + i * 4;
    const std::uint8_t entry = reduced.entries[i];
    if (entry == NO_PALETTE_ENTRY) {
      std::copy_n(from, 4, to);
      continue;
    }
    const PixelColor c = reduced.palette[entry];
    to[0] = c.r;
    to[1] = c.g;
    to[2] = c.b;
    to[3] = from[3];
  }
  return painted;
}

}  // namespace pictaro::trace
