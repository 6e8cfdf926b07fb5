#include "trace/color_trace.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "trace/clusters/clusters.h"
#include "trace/color_clusters/container.h"
#include "trace/color_clusters/runner.h"
#include "trace/paths/compound.h"
#include "trace/paths/edge_evidence.h"
#include "trace/paths/spline_merge.h"
#include "trace/pixels/quantize.h"

namespace pictaro::trace {
namespace {

constexpr std::uint32_t PIXELS_PER_STEP = 25600;

std::uint32_t rgb_of(PixelColor c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

// One bit per 24-bit colour (2 MiB): the random candidates are checked against it instead of
// rescanning the picture for each of them.
std::vector<std::uint64_t> colours_present(const ColorRaster& raster) {
  std::vector<std::uint64_t> seen((1u << 24) / 64, 0);
  const std::uint64_t pixels = raster.width * raster.height;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = raster.bytes.data() + i * 4;
    const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    seen[rgb >> 6] |= std::uint64_t{1} << (rgb & 63);
  }
  return seen;
}

// Artwork paints areas in one colour, so most pixels have the colour of the pixel to their right;
// in a photograph, grain and shading make nearly every pixel differ from it. On the pictures we
// measured, artwork had 0.5 to 0.95 of its pixels so and photographs 0 to 0.4. Fully transparent
// pixels say nothing either way: a photograph on a transparent margin is still a photograph.
constexpr double FLAT_SHARE = 0.45;

bool looks_like_artwork(const ColorRaster& raster) {
  std::uint64_t pairs = 0;
  std::uint64_t same = 0;
  const std::uint64_t row_bytes = raster.width * 4;
  for (std::uint64_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = raster.bytes.data() + y * row_bytes;
    for (std::uint64_t i = 4; i < row_bytes; i += 4) {
      if (row[i - 1] == 0 || row[i + 3] == 0) continue;
      ++pairs;
      same += std::equal(row + i - 4, row + i, row + i) ? 1 : 0;
    }
  }
  return static_cast<double>(same) >= FLAT_SHARE * static_cast<double>(pairs);
}

}  // namespace

// A mask that is one piece is outlined as it is, without cutting it into pieces first: the
// cut would only reproduce the same mask at the same place.
pictaro::Result<pictaro::trace::CompoundOutline> outline_color_cluster(
    const pictaro::trace::BitImage& mask, pictaro::trace::GridPoint origin,
    const pictaro::trace::OutlineSettings& outline) {
  if (!pictaro::trace::is_single_piece(mask))
    return pictaro::trace::outline_pieces(mask, origin, outline);
  pictaro::Result<pictaro::trace::CompoundOutline> shape =
      pictaro::trace::outline_mask(mask, pictaro::trace::settings_at(outline, origin));
  if (!shape) return shape;
  const double dx = static_cast<double>(origin.x);
  const double dy = static_cast<double>(origin.y);
  for (pictaro::trace::BezierSpline& spline : *shape) {
    for (pictaro::trace::PlanePoint& p : spline) {
      p.x += dx;
      p.y += dy;
    }
  }
  return shape;
}

namespace {

std::uint64_t squared_saturating(std::uint64_t v) {
  if (v != 0 && v > std::numeric_limits<std::uint64_t>::max() / v) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return v * v;
}

// With a colour count the shapes are stacked: each one also covers, inside its bounding box,
// the pixels of shapes painted after it, since those paint over it anyway. A region then has
// one visible edge, drawn by whichever of the two sides is painted later, instead of two traced
// side by side (which leave a seam where they meet and cost twice the bytes), and holes that
// later shapes fill are no holes at all. `paint_rank` numbers the painted labels from 1 in
// painting order; 0 marks pixels nothing paints (keyed transparency).
pictaro::trace::BitImage stacked_mask(const pictaro::trace::BitImage& own,
                                      const pictaro::trace::PixelRect& bounds,
                                      std::span<const std::uint32_t> pixel_labels,
                                      std::uint32_t image_width,
                                      const std::vector<std::uint32_t>& paint_rank,
                                      std::uint32_t rank) {
  pictaro::trace::BitImage grown = own;
  const std::uint64_t w = own.width();
  for (std::uint64_t y = 0; y < own.height(); ++y) {
    const std::uint64_t row = (y + static_cast<std::uint64_t>(bounds.top)) * image_width +
                              static_cast<std::uint64_t>(bounds.left);
    for (std::uint64_t x = 0; x < w; ++x) {
      if (paint_rank[pixel_labels[row + x]] > rank) grown.set(y * w + x, true);
    }
  }
  // Pieces that hold none of the shape's own pixels are left to the shapes they belong to.
  const std::vector<pictaro::trace::ClusterSummary> pieces = pictaro::trace::scan_clusters(grown);
  if (pieces.size() == 1) return grown;
  pictaro::trace::BitImage kept(w, own.height());
  for (const pictaro::trace::ClusterSummary& piece : pieces) {
    const pictaro::trace::ClusterMask cut = pictaro::trace::fill_cluster(grown, piece);
    const std::uint64_t cw = cut.mask.width();
    bool holds_own = false;
    for (std::uint64_t y = 0; y < cut.mask.height() && !holds_own; ++y) {
      const std::uint64_t target = (y + static_cast<std::uint64_t>(cut.origin.y)) * w +
                                   static_cast<std::uint64_t>(cut.origin.x);
      cut.mask.for_each_run(y * cw, cw, [&](std::uint64_t s, std::uint64_t e) {
        for (std::uint64_t i = s; i < e && !holds_own; ++i) holds_own = own.bit(target + i);
      });
    }
    if (!holds_own) continue;
    for (std::uint64_t y = 0; y < cut.mask.height(); ++y) {
      const std::uint64_t target = (y + static_cast<std::uint64_t>(cut.origin.y)) * w +
                                   static_cast<std::uint64_t>(cut.origin.x);
      cut.mask.for_each_run(y * cw, cw, [&](std::uint64_t s, std::uint64_t e) {
        kept.set_range(target + s, target + e);
      });
    }
  }
  return kept;
}

// A shape whose own pixels' mean lies within this many levels (red, green and blue summed) of
// its palette colour's is painted with the palette colour: shapes of one colour then share one
// fill (one group to select in an editor, and the fill written once), and none looks different
// for it.
constexpr std::int32_t OWN_FILL_STEP = 24;

// The fills as the picture shows them. The palette holds the quantiser's guesses, made from
// samples; the pixels a shape finally shows differ (speckles fold in, neighbours' rims), and
// for squared error the mean of what is really there is the best single colour. Each palette
// colour becomes the mean of the picture's pixels wherever a shape of that colour shows, and a
// shape whose own pixels say clearly otherwise (a region of a colour the count had no room for)
// keeps its own mean. `painted` lists the shapes' labels in painting order; a pixel is shown by
// the last of them whose pixels hold it (layers come after the shapes they were folded into).
// `scratch`, one entry per pixel, is overwritten to find it.
void fill_as_shown(const pictaro::trace::ColorRaster& original,
                   const std::vector<PixelColor>& palette,
                   const pictaro::trace::ClusterStore& clusters,
                   const std::vector<std::uint32_t>& painted,
                   pictaro::imaging::PixelVector<std::uint32_t>& scratch,
                   std::vector<SvgShape>& shapes) {
  using pictaro::trace::ChannelSums;
  if (palette.empty()) return;
  std::vector<std::uint32_t> entry(shapes.size(), 0);
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::uint32_t e = 0; e < palette.size(); ++e) {
      const std::int32_t d = pictaro::trace::color_distance(shapes[k].fill, palette[e]);
      if (d < best) {
        best = d;
        entry[k] = e;
      }
    }
  }
  constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
  std::fill(scratch.begin(), scratch.end(), NONE);
  for (std::uint32_t k = 0; k < painted.size(); ++k) {
    clusters.for_each_pixel(painted[k], [&](std::uint32_t p) { scratch[p] = k; });
  }
  std::vector<ChannelSums> own(shapes.size());
  std::vector<ChannelSums> shared(palette.size());
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const std::uint8_t* p = original.bytes.data() + i * 4;
    if (scratch[i] == NONE || p[3] == 0) continue;
    for (ChannelSums* s : {&own[scratch[i]], &shared[entry[scratch[i]]]}) {
      s->r += p[0];
      s->g += p[1];
      s->b += p[2];
      ++s->count;
    }
  }
  const auto mean = [](const ChannelSums& s, PixelColor otherwise) {
    if (s.count == 0) return otherwise;
    const auto channel = [&](std::uint64_t sum) {
      return static_cast<std::uint8_t>((sum + s.count / 2) / s.count);
    };
    return PixelColor{channel(s.r), channel(s.g), channel(s.b), otherwise.a};
  };
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    PixelColor fill = mean(shared[entry[k]], palette[entry[k]]);
    const PixelColor own_fill = mean(own[k], fill);
    if (pictaro::trace::color_distance(own_fill, fill) > OWN_FILL_STEP) fill = own_fill;
    fill.a = shapes[k].fill.a;
    shapes[k].fill = fill;
  }
}

}  // namespace

bool needs_transparency_key(const ColorRaster& raster) {
  const std::uint64_t width = raster.width;
  const std::uint64_t height = raster.height;
  if (width == 0 || height == 0) return false;
  // Single precision on purpose: for wide pictures the rounding of 2 * width * 0.2 decides
  // the threshold, and it must come out the same on every machine.
  const float scaled = static_cast<float>(2 * width) * 0.2f;
  const std::uint64_t threshold = scaled > 0.0f ? static_cast<std::uint64_t>(scaled) : 0;
  const std::array<std::uint64_t, 5> rows = {0, height / 4, height / 2, 3 * height / 4, height - 1};
  std::uint64_t transparent = 0;
  for (const std::uint64_t y : rows) {
    const std::uint8_t* row = raster.bytes.data() + y * width * 4;
    for (std::uint64_t x = 0; x < width; ++x) {
      if (row[x * 4 + 3] == 0) ++transparent;
      if (transparent >= threshold) return true;
    }
  }
  return false;
}

std::optional<PixelColor> find_free_key_color(const ColorRaster& raster, std::mt19937_64& random) {
  const std::array<PixelColor, 6> fixed = {{{255, 0, 0, 255},
                                            {0, 255, 0, 255},
                                            {0, 0, 255, 255},
                                            {255, 255, 0, 255},
                                            {0, 255, 255, 255},
                                            {255, 0, 255, 255}}};
  // One pass settles all six fixed candidates.
  std::array<bool, 6> used{};
  const std::uint64_t pixels = raster.width * raster.height;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = raster.bytes.data() + i * 4;
    for (std::size_t k = 0; k < fixed.size(); ++k) {
      if (p[0] == fixed[k].r && p[1] == fixed[k].g && p[2] == fixed[k].b) used[k] = true;
    }
  }
  for (std::size_t k = 0; k < fixed.size(); ++k) {
    if (!used[k]) return fixed[k];
  }
  const std::vector<std::uint64_t> seen = colours_present(raster);
  std::uniform_int_distribution<int> channel(0, 255);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const auto r = static_cast<std::uint8_t>(channel(random));
    const auto g = static_cast<std::uint8_t>(channel(random));
    const auto b = static_cast<std::uint8_t>(channel(random));
    const PixelColor candidate{r, g, b, 255};
    const std::uint32_t rgb = rgb_of(candidate);
    if (((seen[rgb >> 6] >> (rgb & 63)) & 1u) == 0) return candidate;
  }
  return std::nullopt;
}

pictaro::Result<SvgDocument> trace_color(ColorRaster raster,
                                         const pictaro::trace::OutlineSettings& outline,
                                         const TraceSettings& settings) {
  const std::uint64_t width = raster.width;
  const std::uint64_t height = raster.height;
  // Pixel indices are 31-bit in the cluster store and bounds are signed 32-bit; admitted
  // pictures (60 megapixels at most) stay far below.
  if (width > std::numeric_limits<std::int32_t>::max() ||
      height > std::numeric_limits<std::int32_t>::max() ||
      width * height > std::numeric_limits<std::int32_t>::max()) {
    return pictaro::fail("Picture is too large to trace in colour.");
  }

  if (is_cancelled(settings.control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
  // The picture as it was and each pixel's palette entry, for where its anti-aliased rims say
  // the edges lie.
  ColorRaster original;
  pictaro::trace::ReducedColors reduced;
  bool artwork = false;
  // Before keying, so that the key is chosen among the colours left, and transparent pixels
  // are keyed exactly as without a colour count.
  if (settings.colors != 0) {
    reduced = quantize_colors(raster, settings.colors);
    absorb_lone_pixels(reduced);
    settle_borders(reduced, raster);
    artwork = looks_like_artwork(raster);
    original = std::move(raster);
    raster = paint_reduced(reduced, original);
  }

  PixelColor key{0, 0, 0, 0};
  if (needs_transparency_key(raster)) {
    // A generator of this conversion's own, seeded from the thread's entropy source.
    std::random_device entropy;
    std::mt19937_64 random((std::uint64_t{entropy()} << 32) | entropy());
    const std::optional<PixelColor> free = find_free_key_color(raster, random);
    if (!free) return pictaro::fail("unable to find unused color in image to use as key");
    key = *free;
    const std::uint64_t pixels = width * height;
    for (std::uint64_t i = 0; i < pixels; ++i) {
      std::uint8_t* p = raster.bytes.data() + i * 4;
      if (p[3] == 0) {
        p[0] = key.r;
        p[1] = key.g;
        p[2] = key.b;
        p[3] = key.a;
      }
    }
  }

  pictaro::trace::OutlineSettings framed = outline;
  framed.frame = pictaro::trace::PixelRect{0, 0, static_cast<std::int32_t>(width),
                                           static_cast<std::int32_t>(height)};

  pictaro::trace::ClusterRunSettings run;
  run.image = std::move(raster);
  run.join_diagonals = settings.layer_contrast == 0;
  run.pixels_per_step = PIXELS_PER_STEP;
  run.layer_min_area = squared_saturating(settings.speckle_size);
  run.layer_max_area = width * height;
  // A palette's colours are told apart exactly: two bands of a gradient may lie within the
  // precision's tolerance of each other and would otherwise run together again.
  run.is_same_color_a = settings.colors != 0 ? 0 : 8 - settings.color_bits;
  run.same_color_tolerance = settings.colors != 0 ? 0 : SAME_COLOR_TOLERANCE;
  run.layer_contrast = settings.layer_contrast;
  run.enclosed_neighbour_limit = 1;
  run.transparent_key = key;
  run.control = settings.control;
  pictaro::Result<pictaro::trace::ClusterContainer> clusters =
      pictaro::trace::build_clusters(std::move(run));
  if (!clusters) return pictaro::fail(std::move(clusters.error()));

  // Settling order backwards: the background first, the earliest and smallest layers last, so
  // later shapes paint over the ones they were folded into.
  const pictaro::trace::ContainerView view(*clusters);
  // Painting order of every label that is painted (see stacked_mask).
  std::vector<std::uint32_t> paint_rank;
  if (settings.colors != 0) {
    paint_rank.assign(view.clusters.slot_count(), 0);
    std::uint32_t next = 1;
    for (auto it = view.output_order.rbegin(); it != view.output_order.rend(); ++it) {
      if (view.clusters.own_sums(*it).count == 0 && view.clusters.sums(*it).count == 0) continue;
      if (*it != 0) paint_rank[*it] = next++;
    }
  }
  // The colour-count mode outlines artwork through the edges the picture shows (see
  // edge_fit.h). A photograph's colour borders are contours of shading, not edges with
  // anti-aliased rims: read as such they come out less like the picture and longer than the
  // usual outlines.
  pictaro::trace::OutlineSettings shape_outline = framed;
  shape_outline.edge_fit = artwork;
  const pictaro::trace::EdgeEvidence evidence{static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height), original.bytes,
                                              reduced.entries, reduced.palette};
  if (artwork) shape_outline.evidence = &evidence;
  SvgDocument document;
  document.width = width;
  document.height = height;
  document.shapes.reserve(view.output_order.size());
  JobControl* control = settings.control;
  enter_stage(control, JobStage::fitting);
  const std::uint64_t total = view.output_order.size();
  std::vector<std::uint32_t> painted;  // the label of each shape written
  std::uint64_t fitted = 0;
  for (auto it = view.output_order.rbegin(); it != view.output_order.rend(); ++it) {
    if (is_cancelled(control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
    report_progress(control, fitted++, total);
    const pictaro::trace::PixelRect bounds = view.clusters.bounds(*it);
    pictaro::trace::BitImage mask =
        pictaro::trace::cluster_bit_image(view.clusters, *it, false, control);
    if (is_cancelled(control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
    if (!paint_rank.empty() && *it != 0) {
      mask = stacked_mask(mask, bounds, view.pixel_labels, view.width, paint_rank, paint_rank[*it]);
    }
    pictaro::Result<pictaro::trace::CompoundOutline> shape = outline_color_cluster(
        mask, pictaro::trace::GridPoint{bounds.left, bounds.top}, shape_outline);
    if (!shape) return pictaro::fail(std::move(shape.error()));
    if (settings.colors != 0) {
      for (pictaro::trace::BezierSpline& spline : *shape) {
        spline = pictaro::trace::merge_segments(spline, pictaro::trace::MERGE_TOLERANCE);
        spline = pictaro::trace::snap_to_grid(spline, pictaro::trace::OUTLINE_GRID);
      }
    }
    // With diagonal joining and a transparency key a layer can settle holding none of the
    // pixels its own fill stands for; it is then painted with the colour of the pixels it
    // covers (a layer covering nothing is left out) rather than dividing by zero.
    pictaro::trace::ChannelSums fill_sums = view.clusters.own_sums(*it);
    if (fill_sums.count == 0) fill_sums = view.clusters.sums(*it);
    if (fill_sums.count == 0) continue;
    document.shapes.push_back(SvgShape{std::move(*shape), pictaro::trace::mean_color(fill_sums)});
    painted.push_back(*it);
  }
  // The clusters' pixel labels are not needed past the stacking above.
  if (settings.colors != 0) {
    if (is_cancelled(control)) return pictaro::fail(std::string(STOPPED_MESSAGE));
    fill_as_shown(original, reduced.palette, view.clusters, painted, clusters->pixel_labels,
                  document.shapes);
  }
  return document;
}

}  // namespace pictaro::trace
