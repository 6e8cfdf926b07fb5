#pragma once

// Colour tracing: clusters the picture by colour and outlines every cluster.

#include <optional>
#include <random>

#include "common/result.h"
#include "trace/paths/paths.h"
#include "trace/pixels/bit_image.h"
#include "trace/pixels/color.h"
#include "trace/settings.h"
#include "trace/svg_document.h"

namespace pictaro::trace {

// Neighbours join a colour cluster when no channel's top color_bits bits differ by more than this.
constexpr std::int32_t SAME_COLOR_TOLERANCE = 1;

// Whether enough pixels of five sample rows are fully transparent to key them to a colour.
bool needs_transparency_key(const pictaro::trace::ColorRaster& raster);

// A colour that no pixel has (red, green and blue compared): six fixed candidates first, then
// six drawn from `random`. None when all twelve occur.
std::optional<pictaro::trace::PixelColor> find_free_key_color(
    const pictaro::trace::ColorRaster& raster, std::mt19937_64& random);

// The outline of one colour cluster's mask (cut to the cluster's bounds, as cluster_bit_image
// makes it), whose top-left pixel sits at origin, in picture coordinates: exactly what
// outline_pieces gives, computed with less work where it can be.
pictaro::Result<pictaro::trace::CompoundOutline> outline_color_cluster(
    const pictaro::trace::BitImage& mask, pictaro::trace::GridPoint origin,
    const pictaro::trace::OutlineSettings& outline);

// The raster is taken over: transparent pixels may be rewritten to a key colour.
pictaro::Result<SvgDocument> trace_color(pictaro::trace::ColorRaster raster,
                                         const pictaro::trace::OutlineSettings& outline,
                                         const TraceSettings& settings);

}  // namespace pictaro::trace
