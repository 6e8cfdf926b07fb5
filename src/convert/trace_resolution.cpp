#include "convert/trace_resolution.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "convert/trace_likeness.h"
#include "imaging/resample.h"
#include "trace/converter/trace_picture.h"

namespace pictaro::convert {
namespace {

struct Candidate {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool own_size = false;
};

// The candidates in increasing size: the working sizes below the picture's own, then the
// picture itself while it is small enough to be worth tracing whole.
std::vector<Candidate> candidates_for(std::uint32_t width, std::uint32_t height) {
  std::vector<Candidate> list;
  const std::uint32_t longest = std::max(width, height);
  for (const std::uint32_t side : WORKING_SIZES) {
    if (side >= longest) break;
    const imaging::FittedSize size = imaging::fit_within(width, height, side, side);
    list.push_back({size.width, size.height, false});
  }
  if (longest <= FULL_SIZE_CANDIDATE_LIMIT) list.push_back({width, height, true});
  return list;
}

struct Trial {
  linewise::SvgDocument document;
  double psnr = 0.0;
};

Result<Trial> try_candidate(const imaging::Image& picture, const Candidate& candidate,
                            const linewise::TraceSettings& settings, const RgbPixels& reference) {
  imaging::Image working = candidate.own_size
                               ? imaging::Image(picture)
                               : imaging::resize_lanczos3(picture, candidate.width, candidate.height);
  Result<linewise::SvgDocument> document = linewise::trace_picture(std::move(working), settings);
  if (!document) return fail(std::move(document.error()));
  const RgbPixels drawn = render_document(*document, reference.width, reference.height);
  return Trial{std::move(*document), psnr(drawn, reference)};
}

}  // namespace

Result<ResolvedTrace> trace_at_resolution(imaging::Image picture, const linewise::TraceSettings& settings,
                                          TraceResolution resolution) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  if (settings.monochrome || resolution == TraceResolution::full ||
      std::max(width, height) <= EXACT_TRACE_LIMIT) {
    Result<linewise::SvgDocument> document = linewise::trace_picture(std::move(picture), settings);
    if (!document) return fail(std::move(document.error()));
    return ResolvedTrace{std::move(*document), {}};
  }

  const RgbPixels reference = likeness_reference(picture, LIKENESS_SIDE);
  const std::vector<Candidate> candidates = candidates_for(width, height);
  ResolvedTrace resolved;
  std::optional<Trial> best;
  bool best_is_latest = false;
  for (const Candidate& candidate : candidates) {
    // Likeness rises with size up to the point where clustering starts to swallow shapes and
    // falls after it. Every size up to EXACT_TRACE_LIMIT is tried (they are cheap); larger ones
    // only while each is still an improvement, since they cost the most.
    const bool large = std::max(candidate.width, candidate.height) > EXACT_TRACE_LIMIT;
    if (large && !best_is_latest) break;
    Result<Trial> trial = try_candidate(picture, candidate, settings, reference);
    if (!trial) return fail(std::move(trial.error()));
    resolved.trials.push_back({candidate.width, candidate.height, trial->psnr});
    best_is_latest = !best || trial->psnr > best->psnr;
    if (best_is_latest) best = std::move(*trial);
  }
  picture = imaging::Image();

  resolved.document = std::move(best->document);
  if (resolved.document.width != width || resolved.document.height != height) {
    resolved.document.view_width = resolved.document.width;
    resolved.document.view_height = resolved.document.height;
    resolved.document.width = width;
    resolved.document.height = height;
  }
  return resolved;
}

}  // namespace pictaro::convert
