#include "convert/trace_resolution.h"

#include <algorithm>
#include <optional>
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

struct Trial {
  pictaro::trace::SvgDocument document;
  double psnr = 0.0;
};

// Tries working sizes and keeps the trace most alike to the picture. Reductions to the small
// sizes start from one copy at the comparison size rather than from the whole picture each
// time: on a 16-megapixel photograph that is most of the cost of a small trial.
class WorkingSizeSearch {
 public:
  WorkingSizeSearch(Image picture, const pictaro::trace::TraceSettings& settings)
      : picture_(std::move(picture)), settings_(settings) {
    if (longest_side(picture_) > LIKENESS_SIDE)
      comparison_copy_ = reduce_to(picture_, LIKENESS_SIDE);
    reference_ = likeness_reference(comparison_picture(), LIKENESS_SIDE);
  }

  // Traces the picture reduced to a longer side of `side`. Returns whether this trial is the
  // best so far.
  Result<bool> try_side(std::uint32_t side) {
    return try_picture(reduce_to(comparison_picture(), side));
  }

  // Traces the picture at its own size; the last trial, so the picture itself is handed over.
  Result<bool> try_own_size() {
    comparison_copy_ = Image();
    return try_picture(std::move(picture_));
  }

  pictaro::trace::SvgDocument take_best() { return std::move(best_->document); }
  std::vector<WorkingSizeTrial> take_trials() { return std::move(trials_); }

 private:
  Result<bool> try_picture(Image working) {
    const std::uint32_t width = working.width();
    const std::uint32_t height = working.height();
    Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_picture(std::move(working), settings_);
    if (!document) return fail(std::move(document.error()));
    Result<RgbPixels> drawn = render_document(*document, reference_.width, reference_.height);
    if (!drawn) return fail(std::move(drawn.error()));
    const double alike = psnr(*drawn, reference_);
    trials_.push_back({width, height, alike});
    if (best_ && best_->psnr >= alike) return false;
    best_ = Trial{std::move(*document), alike};
    return true;
  }

  const Image& comparison_picture() const {
    return comparison_copy_.width() != 0 ? comparison_copy_ : picture_;
  }

  Image picture_;
  const pictaro::trace::TraceSettings& settings_;
  Image comparison_copy_;
  RgbPixels reference_;
  std::optional<Trial> best_;
  std::vector<WorkingSizeTrial> trials_;
};

// Likeness rises with the working size while finer detail is gained and falls once clustering
// starts to swallow shapes; measured on photographs and artwork it has one peak. So the working
// sizes are tried upwards and the search ends at the first one that is worse than the one
// before: a soft photograph stops after two small trials. A picture still gaining at the
// largest working size (detailed artwork, a sharp photograph) is traced at its own size too,
// and the better of the two kept.
Status search_upwards(WorkingSizeSearch& search) {
  for (const std::uint32_t side : WORKING_SIZES) {
    auto better = search.try_side(side);
    if (!better) return fail(std::move(better.error()));
    if (!*better) return {};
  }
  auto own = search.try_own_size();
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
                                          TraceResolution resolution) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  // A picture reduced to a few colours has no near-equal neighbours for clustering to chain
  // along, so its own size is its best trace too.
  if (settings.monochrome || settings.colors != 0 || resolution == TraceResolution::full ||
      std::max(width, height) <= EXACT_TRACE_LIMIT) {
    Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_picture(std::move(picture), settings);
    if (!document) return fail(std::move(document.error()));
    return ResolvedTrace{std::move(*document), {}};
  }

  // Flat artwork with sharp edges gives clustering nothing to chain along: its own size is its
  // best likeness, and tracing it is cheap.
  if (soft_step_share(picture, settings.color_bits) < FLAT_ARTWORK_SOFT_STEPS) {
    Result<pictaro::trace::SvgDocument> document =
        pictaro::trace::trace_picture(std::move(picture), settings);
    if (!document) return fail(std::move(document.error()));
    return ResolvedTrace{std::move(*document), {}};
  }

  ResolvedTrace resolved;
  {
    WorkingSizeSearch trials(std::move(picture), settings);
    if (Status searched = search_upwards(trials); !searched) {
      return fail(std::move(searched.error()));
    }
    resolved.document = trials.take_best();
    resolved.trials = trials.take_trials();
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
