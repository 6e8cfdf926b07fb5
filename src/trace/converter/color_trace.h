#pragma once

// Colour tracing: clusters the picture by colour and outlines every cluster.

#include "common/result.h"
#include "trace/converter/settings.h"
#include "trace/converter/svg_document.h"
#include "trace/prismkit/color.h"
#include "trace/prismkit/path/paths.h"

namespace linewise {

// The raster is taken over: transparent pixels may be rewritten to a key colour.
pictaro::Result<SvgDocument> trace_color(prismkit::ColorRaster raster,
                                         const prismkit::OutlineSettings& outline,
                                         const TraceSettings& settings);

}  // namespace linewise
