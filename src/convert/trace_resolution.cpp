#include "convert/trace_resolution.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "convert/trace_likeness.h"
#include "imaging/pixel_convert.h"
#include "imaging/resample.h"
#include "trace/color_clusters/cluster.h"
#include "trace/color_trace.h"
#include "trace/trace_picture.h"

namespace pictaro::convert {
namespace {

using imaging::Image;

std::uint32_t longest_side(const Image& image) { return std::max(image.width(), image.height()); }

Image reduce_to(const Image& image, std::uint32_t side) {
  const imaging::FittedSize size = imaging::fit_within(image.width(), image.height(), side, side);
  return imaging::resize_lanczos3(image, size.width, size.height);
}

// Patches of the picture at its own pixels, PATCH_GRID x PATCH_GRID of them spread evenly over
// it, side by side in one image: a sample of the detail the picture's own size would trace.
constexpr std::uint32_t PATCH_GRID = 3;
constexpr std::uint32_t PATCH_SIDE = 384;

Image detail_patches(const Image& picture) {
  const std::uint32_t patch_w = std::min(PATCH_SIDE, picture.width() / PATCH_GRID);
  const std::uint32_t patch_h = std::min(PATCH_SIDE, picture.height() / PATCH_GRID);
  Image patches(patch_w * PATCH_GRID, patch_h * PATCH_GRID, picture.layout(),
                picture.sample_type());
  if (patches.empty()) return patches;
  const std::size_t pixel_bytes =
      picture.bytes().size() / (std::size_t{picture.width()} * picture.height());
  const std::span<const std::uint8_t> from = picture.bytes();
  const std::span<std::uint8_t> to = patches.bytes();
  for (std::uint32_t row = 0; row < PATCH_GRID; ++row) {
    const std::uint32_t top = (picture.height() - patch_h) * row / (PATCH_GRID - 1);
    for (std::uint32_t column = 0; column < PATCH_GRID; ++column) {
      const std::uint32_t left = (picture.width() - patch_w) * column / (PATCH_GRID - 1);
      for (std::uint32_t y = 0; y < patch_h; ++y) {
        const std::size_t source = (std::size_t{top + y} * picture.width() + left) * pixel_bytes;
        const std::size_t target =
            (std::size_t{row * patch_h + y} * patches.width() + std::size_t{column} * patch_w) *
            pixel_bytes;
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(source), patch_w * pixel_bytes,
                    to.begin() + static_cast<std::ptrdiff_t>(target));
      }
    }
  }
  return patches;
}

struct Trial {
  pictaro::trace::SvgDocument document;
  double psnr = 0.0;
};

// What one trial came to.
enum class TrialOutcome { better, worse, over_bounds };

// Tries working sizes and keeps the trace most alike to the picture among those whose documents
// keep within the bounds. Reductions to the small sizes start from one copy at the comparison
// size rather than from the whole picture each time: on a 16-megapixel photograph that is most
// of the cost of a small trial.
class WorkingSizeSearch {
 public:
  WorkingSizeSearch(Image picture, const pictaro::trace::TraceSettings& settings,
                    const DocumentBounds& bounds)
      : picture_(std::move(picture)), settings_(settings), bounds_(bounds) {
    if (longest_side(picture_) > LIKENESS_SIDE)
      comparison_copy_ = reduce_to(picture_, LIKENESS_SIDE);
  }

  std::uint32_t own_longest_side() const { return own_longest_; }

  // Traces the picture reduced to a longer side of `side`.
  Result<TrialOutcome> try_side(std::uint32_t side) {
    return try_picture(reduce_to(comparison_picture(), side), true);
  }

  // Traces the picture at its own size, handing the picture over. With keep_going the picture
  // at the comparison size is kept for smaller trials, and the trace is not judged: it is kept
  // as it is when it fits.
  Result<TrialOutcome> try_own_size(bool keep_going) {
    if (keep_going && comparison_copy_.width() == 0) {
      // The picture is its own comparison copy: the trace gets the 8-bit RGBA conversion it
      // would make anyway, instead of a copy of the picture made beside it.
      return try_picture(imaging::to_rgba8(picture_), false);
    }
    return try_picture(std::move(picture_), !keep_going);
  }

  // Whether the picture's own size could keep within the bounds, judged from a trace of
  // patches of the picture at its own pixels scaled to the picture's area, so that a full-size
  // trace that could not be kept is never made (on a detailed 18-megapixel photograph it costs
  // ten times the whole search). The working sizes cannot tell: from 1024 px up, a photograph
  // enlarged from a smaller one gains few shapes while one with grain gains more than its area.
  // A skipped size is noted as a trial.
  Result<bool> own_size_may_fit() {
    Image patches = detail_patches(picture_);
    if (patches.empty()) return true;
    const double area_ratio = static_cast<double>(own_width_) * own_height_ /
                              (static_cast<double>(patches.width()) * patches.height());
    Result<pictaro::trace::SvgDocument> sample =
        pictaro::trace::trace_picture(std::move(patches), settings_);
    if (!sample) return fail(std::move(sample.error()));
    const double paths = static_cast<double>(sample->shapes.size()) * area_ratio;
    const double bytes =
        bounds_.text_size == nullptr
            ? 0.0
            : static_cast<double>(bounds_.text_size(*sample, bounds_.max_bytes)) * area_ratio;
    const bool may_fit = paths <= static_cast<double>(bounds_.max_paths) &&
                         bytes <= static_cast<double>(bounds_.max_bytes);
    if (!may_fit) {
      trials_.push_back(
          {own_width_, own_height_, 0.0, static_cast<std::uint64_t>(paths), false, true});
      over_bounds_ = true;
    }
    return may_fit;
  }

  bool has_best() const { return best_.has_value(); }
  // A size larger than the best one was left out for the bounds.
  bool bounded() const { return over_bounds_; }
  pictaro::trace::SvgDocument take_best() { return std::move(best_->document); }
  std::vector<WorkingSizeTrial> take_trials() { return std::move(trials_); }

 private:
  Result<TrialOutcome> try_picture(Image working, bool judge) {
    const std::uint32_t width = working.width();
    const std::uint32_t height = working.height();
    Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_picture(std::move(working), settings_);
    if (!document) return fail(std::move(document.error()));
    const std::uint64_t paths = document->shapes.size();
    if (!fits_bounds(*document, bounds_)) {
      trials_.push_back({width, height, 0.0, paths, false, false});
      over_bounds_ = true;
      return TrialOutcome::over_bounds;
    }
    double alike = 0.0;
    if (judge) {
      if (reference_.width == 0)
        reference_ = likeness_reference(comparison_picture(), LIKENESS_SIDE);
      Result<RgbPixels> drawn = render_document(*document, reference_.width, reference_.height);
      if (!drawn) return fail(std::move(drawn.error()));
      alike = psnr(*drawn, reference_);
    }
    trials_.push_back({width, height, alike, paths, true, false});
    if (best_ && best_->psnr >= alike) return TrialOutcome::worse;
    best_ = Trial{std::move(*document), alike};
    return TrialOutcome::better;
  }

  const Image& comparison_picture() const {
    return comparison_copy_.width() != 0 ? comparison_copy_ : picture_;
  }

  Image picture_;
  std::uint32_t own_width_ = picture_.width();
  std::uint32_t own_height_ = picture_.height();
  std::uint32_t own_longest_ = longest_side(picture_);
  const pictaro::trace::TraceSettings& settings_;
  const DocumentBounds& bounds_;
  Image comparison_copy_;
  RgbPixels reference_;
  std::optional<Trial> best_;
  std::vector<WorkingSizeTrial> trials_;
  bool over_bounds_ = false;
};

// The sizes below the working sizes, from the largest down, until one keeps within the bounds.
Status fall_back(WorkingSizeSearch& search) {
  for (const std::uint32_t side : FALLBACK_SIZES) {
    if (search.has_best()) return {};
    if (side >= search.own_longest_side()) continue;
    auto outcome = search.try_side(side);
    if (!outcome) return fail(std::move(outcome.error()));
  }
  return {};
}

// When the picture's own size was over the bounds: the working sizes below it, from the
// largest down, keeping the most alike that fits (past the peak they only get worse), and the
// fallback sizes only while nothing has fit.
Status search_downwards(WorkingSizeSearch& search) {
  const std::uint32_t own = search.own_longest_side();
  for (auto size = std::rbegin(WORKING_SIZES); size != std::rend(WORKING_SIZES); ++size) {
    if (*size >= own) continue;
    auto outcome = search.try_side(*size);
    if (!outcome) return fail(std::move(outcome.error()));
    if (*outcome == TrialOutcome::worse) return {};
  }
  return fall_back(search);
}

// Likeness rises with the working size while finer detail is gained and falls once clustering
// starts to swallow shapes; measured on photographs and artwork it has one peak. So the working
// sizes are tried upwards and the search ends at the first one that is worse than the one
// before: a soft photograph stops after two small trials. A picture still gaining at the
// largest working size (detailed artwork, a sharp photograph) is traced at its own size too,
// and the better of the two kept. A size over the bounds ends the search too, since larger
// ones only grow; the own size is not traced when the last trial shows it cannot fit.
Status search_upwards(WorkingSizeSearch& search) {
  for (const std::uint32_t side : WORKING_SIZES) {
    auto outcome = search.try_side(side);
    if (!outcome) return fail(std::move(outcome.error()));
    if (*outcome == TrialOutcome::over_bounds && !search.has_best()) return fall_back(search);
    if (*outcome != TrialOutcome::better) return {};
  }
  auto may_fit = search.own_size_may_fit();
  if (!may_fit) return fail(std::move(may_fit.error()));
  if (!*may_fit) return {};
  auto own = search.try_own_size(false);
  if (!own) return fail(std::move(own.error()));
  return {};
}

// The share of side-by-side pixel pairs (on every other row) whose colours match under the
// precision's tolerance without being equal. Such soft steps are what clustering chains along;
// flat artwork with sharp edges has almost none, photographs and smooth enlargements have many.
double soft_step_share(const Image& picture, std::int32_t color_bits) {
  const Image converted =
      picture.sample_type() == imaging::SampleType::u8 ? Image() : imaging::to_8bit(picture);
  const Image& image = converted.width() != 0 ? converted : picture;
  const unsigned channels = image.channels();
  const unsigned green = channels < 3 ? 0 : 1;
  const unsigned blue = channels < 3 ? 0 : 2;
  const auto colour_at = [&](const std::uint8_t* p) {
    return pictaro::trace::PixelColor{p[0], p[green], p[blue], 255};
  };
  // The very rule clustering joins neighbours by.
  const pictaro::trace::ColorMatch colors_match{8 - color_bits,
                                                pictaro::trace::SAME_COLOR_TOLERANCE};
  std::uint64_t soft = 0;
  std::uint64_t pairs = 0;
  for (std::uint32_t y = 0; y < image.height(); y += 2) {
    const std::uint8_t* row = image.row<std::uint8_t>(y).data();
    for (std::uint32_t x = 1; x < image.width(); ++x) {
      const pictaro::trace::PixelColor a = colour_at(row + std::size_t{x - 1} * channels);
      const pictaro::trace::PixelColor b = colour_at(row + std::size_t{x} * channels);
      const bool equal = a.r == b.r && a.g == b.g && a.b == b.b;
      soft += colors_match(a, b) && !equal ? 1 : 0;
    }
    pairs += image.width() - 1;
  }
  return pairs == 0 ? 0.0 : static_cast<double>(soft) / static_cast<double>(pairs);
}

}  // namespace

Result<ResolvedTrace> trace_at_resolution(Image picture,
                                          const pictaro::trace::TraceSettings& settings,
                                          TraceResolution resolution,
                                          const DocumentBounds& bounds) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  if (settings.monochrome || resolution == TraceResolution::full) {
    Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_picture(std::move(picture), settings);
    if (!document) return fail(std::move(document.error()));
    return ResolvedTrace{std::move(*document), {}, false};
  }

  // Small pictures, and flat artwork with sharp edges, which gives clustering nothing to chain
  // along: their own size is their best likeness, and tracing it is cheap. Only a document over
  // the bounds sends them to smaller sizes.
  // A picture reduced to a few colours has no near-equal neighbours for clustering to chain
  // along either.
  const bool own_size_first =
      settings.colors != 0 || std::max(width, height) <= EXACT_TRACE_LIMIT ||
      soft_step_share(picture, settings.color_bits) < FLAT_ARTWORK_SOFT_STEPS;

  ResolvedTrace resolved;
  {
    WorkingSizeSearch trials(std::move(picture), settings, bounds);
    if (own_size_first) {
      auto own = trials.try_own_size(true);
      if (!own) return fail(std::move(own.error()));
      if (*own != TrialOutcome::over_bounds) return ResolvedTrace{trials.take_best(), {}, false};
      if (Status searched = search_downwards(trials); !searched) {
        return fail(std::move(searched.error()));
      }
    } else if (Status searched = search_upwards(trials); !searched) {
      return fail(std::move(searched.error()));
    }
    // Even the smallest fallback size was over the bounds: nothing smaller is worth drawing.
    if (!trials.has_best()) {
      return fail("The picture has too much fine detail to trace within " +
                  std::to_string(bounds.max_paths) + " paths.");
    }
    resolved.document = trials.take_best();
    resolved.trials = trials.take_trials();
    resolved.bounded = trials.bounded();
  }

  if (resolved.document.width != width || resolved.document.height != height) {
    resolved.document.view_width = resolved.document.width;
    resolved.document.view_height = resolved.document.height;
    resolved.document.width = width;
    resolved.document.height = height;
  }
  return resolved;
}

}  // namespace pictaro::convert
