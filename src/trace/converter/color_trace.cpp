/*
 * Answers every colour-tracing call with a failure and ignores the raster, outline and settings.
 */
#include "trace/converter/color_trace.h"

namespace linewise {

pictaro::Result<SvgDocument> trace_color(prismkit::ColorRaster, const prismkit::OutlineSettings&,
                                         const TraceSettings&) {
  return pictaro::fail("Colour tracing is not available yet.");
}

}  // namespace linewise
