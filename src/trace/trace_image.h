#pragma once

// The tracing pipeline: from an RGBA raster to the SVG document.

#include <cstdint>
#include <span>

#include "common/result.h"
#include "trace/paths/paths.h"
#include "trace/pixels/bit_image.h"
#include "trace/pixels/color.h"
#include "trace/settings.h"
#include "trace/svg_document.h"

namespace pictaro::trace {

// degrees / 180 * pi, the division first.
double to_radians(std::int32_t degrees);

pictaro::trace::OutlineSettings outline_settings(const TraceSettings& settings);

// Black where the first of every `stride` samples is below 128, for count pixels: built 64
// pixels to a word, without a branch or a read-modify-write per pixel.
pictaro::trace::BitImage threshold_samples(const std::uint8_t* samples, std::size_t stride,
                                           std::uint64_t width, std::uint64_t height);

// Black where red is below 128; green, blue and alpha play no part.
pictaro::trace::BitImage threshold_red(std::span<const std::uint8_t> rgba, std::uint64_t width,
                                       std::uint64_t height);

// Black-and-white tracing of an already thresholded picture.
pictaro::Result<SvgDocument> trace_bits(const pictaro::trace::BitImage& bits,
                                        const TraceSettings& settings);

// The raster is taken over, since colour tracing may rewrite its transparent pixels.
pictaro::Result<SvgDocument> trace_image(pictaro::trace::ColorRaster raster,
                                         const TraceSettings& settings);

}  // namespace pictaro::trace
