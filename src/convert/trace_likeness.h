#pragma once

// How much a traced document looks like its picture: the document is drawn as a viewer would
// draw it and compared pixel by pixel with the picture at the same size.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "imaging/image.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

// 8-bit RGB pixels, row-major, no padding.
struct RgbPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> samples;
};

// The picture reduced (Lanczos-3) so that its longer side is at most longest_side, composited
// over white: what the picture looks like on a page.
RgbPixels likeness_reference(const imaging::Image& picture, std::uint32_t longest_side);

// The document's shapes filled (non-zero rule, anti-aliased) on white, stretched from the
// document's coordinate system (its viewBox, or else its width and height) to the given size.
// Fails only when the renderer library cannot be loaded.
Result<RgbPixels> render_document(const pictaro::trace::SvgDocument& document, std::uint32_t width,
                                  std::uint32_t height);

// Peak signal-to-noise ratio in decibels over the three channels; higher is more alike. Equal
// pictures give infinity. The two must have the same size.
double psnr(const RgbPixels& a, const RgbPixels& b);

}  // namespace pictaro::convert
